#!/usr/bin/env bash
# The LV2 bundle as lilv sees it: a valid URI, found by lv2ls, described by lv2info with its two
# audio inputs and two audio outputs.
set -euo pipefail
bundle=$1
uri=$2
export LV2_PATH
LV2_PATH=$(dirname "$bundle")

lv2ls | grep -qxF "$uri" || { echo "lv2ls does not list $uri"; lv2ls; exit 1; }
info=$(lv2info "$uri")
echo "$info" | grep -q "Name:.*Morrask" || { echo "no name"; echo "$info"; exit 1; }
inputs=$(echo "$info" | grep -A3 "Type:.*AudioPort" | grep -c "InputPort" || true)
outputs=$(echo "$info" | grep -A3 "Type:.*AudioPort" | grep -c "OutputPort" || true)
echo "$info" | grep -E "Port [0-9]+:|Type:|Name:" | head -40
ports_in=$(echo "$info" | awk '/Port [0-9]+:/{p=1;t=""} p&&/Type:/{t=t$0} p&&/Name:/{if(t~/AudioPort/&&t~/InputPort/)print "in"; if(t~/AudioPort/&&t~/OutputPort/)print "out"; p=0}' | sort | uniq -c)
echo "$ports_in"
echo "$ports_in" | grep -q "2 in" || { echo "expected two audio inputs"; exit 1; }
echo "$ports_in" | grep -q "2 out" || { echo "expected two audio outputs"; exit 1; }
echo "lv2info: ok"

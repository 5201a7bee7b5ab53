#!/usr/bin/env bash
# The LV2 bundle as lilv sees it: a valid URI that lv2ls lists, and an lv2info description with
# our name, a named preset, two audio inputs and two audio outputs.
set -euo pipefail
bundle=$1
uri=$2
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)

lv2ls | grep -qxF "$uri" || { echo "lv2ls does not list $uri"; lv2ls; exit 1; }
info=$(lv2info "$uri")
echo "$info" | grep -q "Name:[[:space:]]*Morrask$" || { echo "$info"; echo "no plug-in name"; exit 1; }
# Hosts list the one preset by its label; an empty one shows as a blank menu entry.
echo "$info" | grep -A1 "Presets:" | grep -q "^[[:space:]]*Default$" || { echo "$info"; echo "no preset named Default"; exit 1; }

# Each "Port N:" block lists its types on several lines; classify the audio ones.
ports=$(echo "$info" | awk '
    /^\tPort [0-9]+:/ { if (block != "") print classify(block); block = "" ; next }
    block != "" || /^\t\t/ { block = block $0 }
    function classify(b) {
        if (b ~ /AudioPort/ && b ~ /InputPort/) return "audio-in"
        if (b ~ /AudioPort/ && b ~ /OutputPort/) return "audio-out"
        return "other"
    }
    END { if (block != "") print classify(block) }' | sort | uniq -c)
echo "$ports"
echo "$ports" | grep -Eq "^ *2 audio-in$" || { echo "$info"; echo "expected two audio inputs"; exit 1; }
echo "$ports" | grep -Eq "^ *2 audio-out$" || { echo "$info"; echo "expected two audio outputs"; exit 1; }
echo "lv2info: ok"

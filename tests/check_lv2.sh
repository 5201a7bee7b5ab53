#!/usr/bin/env bash
# The LV2 bundle as lilv sees it: a valid URI that lv2ls lists, and an lv2info description with
# our name, a named preset, two audio inputs and two audio outputs, seven control inputs (the six
# parameters and the host's bypass) and the latency output, and nothing else; then its .ttl files
# against the LV2 schemas (sord_validate).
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
    /^\tPort [0-9]+:/ { if (block != "") print classify(block); block = "" ; inport = 1 ; next }
    inport && /^\t\t/ { block = block $0 }
    function classify(b) {
        if (b ~ /AudioPort/ && b ~ /InputPort/) return "audio-in"
        if (b ~ /AudioPort/ && b ~ /OutputPort/) return "audio-out"
        if (b ~ /ControlPort/ && b ~ /InputPort/) return "control-in"
        if (b ~ /ControlPort/ && b ~ /OutputPort/) return "control-out"
        return "other"
    }
    END { if (block != "") print classify(block) }' | sort | uniq -c)
echo "$ports"
echo "$ports" | grep -Eq "^ *2 audio-in$" || { echo "$info"; echo "expected two audio inputs"; exit 1; }
echo "$ports" | grep -Eq "^ *2 audio-out$" || { echo "$info"; echo "expected two audio outputs"; exit 1; }
echo "$ports" | grep -Eq "^ *7 control-in$" || { echo "$info"; echo "expected seven control inputs"; exit 1; }
echo "$ports" | grep -Eq "^ *1 control-out$" || { echo "$info"; echo "expected one control output"; exit 1; }
[ "$(echo "$ports" | wc -l)" -eq 4 ] || { echo "$info"; echo "expected no other ports"; exit 1; }
echo "lv2info: ok"

# Debian's LV2 vocabularies with the schemas they build on (lv2-dev).
vocabularies=()
for dir in /usr/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2 /usr/lib/aarch64-linux-gnu/lv2; do
    for name in schemas core atom buf-size event instance-access log midi options parameters patch port-groups \
        port-props presets resize-port state time ui units urid worker; do
        [ -d "$dir/$name.lv2" ] && vocabularies+=("$dir/$name.lv2"/*.ttl)
    done
    [ ${#vocabularies[@]} -gt 0 ] && break
done
[ ${#vocabularies[@]} -gt 0 ] || { echo "no LV2 vocabularies found"; exit 1; }
validation=$(sord_validate "${vocabularies[@]}" "$bundle"/*.ttl 2>&1) || true
echo "$validation" | tail -n 1
echo "$validation" | grep -q "^Found 0 errors" || { echo "$validation"; echo "the .ttl files do not pass sord_validate"; exit 1; }
echo "sord_validate: ok"

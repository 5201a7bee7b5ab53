#!/usr/bin/env bash
# The plug-ins in Debian's Ardour 7, headless (ardour7-lua, Dummy backend, 48 kHz, where the
# pedal reports a latency):
#   1. a mono track with strict I/O and a stereo track, each with the VST3 and with the LV2, play
#      a take of CLIP; each export matches the renderer's output for the same input and settings
#      in level, alignment (Ardour compensates the latency the plug-in reports) and waveform;
#   2. VST3 presets: damaged ones and foreign ones return promptly and change nothing, one in High
#      quality returns promptly and brings High's latency, and the export is then aligned with the
#      renderer's High output;
#   3. the session saved and reopened keeps every VST3 setting and the quality. What the LV2 keeps
#      is reported only.
# usage: check_ardour.sh BUILD_DIR CLIP
set -euo pipefail
build=$(cd "$1" && pwd)
clip=$(realpath "$2")
scripts=$(cd "$(dirname "$0")/ardour" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

vst3=$build/Morrask_artefacts/Release/VST3/Morrask.vst3
lv2=$build/Morrask_artefacts/Release/LV2/Morrask.lv2
render=$build/morrask-render
uri=$(sed -n 's/^MORRASK_LV2_URI:STRING=//p' "$build/CMakeCache.txt")
seconds=4
length=$((seconds * 48000))
signals() { /usr/bin/python3 "$scripts/signals.py" "$@"; }

# Ardour's configuration, caches and presets in a home of its own; LV2_PATH replaces its LV2
# search path.
export HOME=$work/home LV2_PATH
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
LV2_PATH=$(dirname "$lv2")
# Ardour 7.3's AVX-512 mixing routines write past their buffers (fixed in Ardour 8.5): every
# feature flag but that one.
if grep -qw avx512f /proc/cpuinfo; then export ARDOUR_FPU_FLAGS=127; fi

# Ardour's VST3 scanner keeps a cache with times truncated to whole seconds: a module modified
# within the last second counts as newer than its cache entry, is skipped, and Ardour crashes
# adding it. The copy is dated a minute back.
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/export"
cp -r "$vst3" "$HOME/.vst3/"
find "$HOME/.vst3" -exec touch -d '-1 minute' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Morrask.vst3" > "$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; fail "Ardour's VST3 scanner rejects the bundle"; }

# Ardour's default export is a dithered 16-bit CD file: 32-bit float at the session's rate instead.
cp "$scripts/float.format" "$scripts/float.preset" "$HOME/.config/ardour7/export/"

# Runs a session script; on failure shows what Ardour said. A hang ends at the time-out. The
# script's notes (what is reported, not required) are shown at the end.
ardour() {
    local name=$1 status=0
    shift
    timeout -k 10 60 ardour7-lua "$scripts/$name.lua" "$scripts" "$@" > "$work/$name.log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
        grep -v '^$\|queue call-slot' "$work/$name.log" || true
        [ $status -eq 124 ] && fail "$name.lua did not finish within 60 s"
        fail "$name.lua exited with $status"
    fi
    grep "^note: " "$work/$name.log" >> "$work/notes" || true
}

session=$work/session
mkdir "$work/export"
signals input "$clip" "$seconds" "$work/mono.wav" "$work/stereo.wav"

# 1. A take a little longer than the test signal on each track, then the signal written over it.
ardour record "$session" "$uri" $((seconds + 1))
takes=$(echo "$session"/interchange/*/audiofiles)
for track in vst3 lv2; do
    signals fill "$takes/Take1_$track-mono-1.wav" "$work/mono.wav" 0
    signals fill "$takes/Take1_$track-stereo-1%L.wav" "$work/stereo.wav" 0
    signals fill "$takes/Take1_$track-stereo-1%R.wav" "$work/stereo.wav" 1
done

ardour play "$session" "$work/export" "$length"

# The renderer at record.lua's settings (its `played`), and at the defaults for an LV2 whose
# controls Ardour does not see: the signal, and the search file for the waveform (signals.py).
signals search "$work/stereo.wav" "$work/search.wav"
played=(--volume 0.7 --fuzz 0.8 --pregain 6 --postgain -3 --mix 80)
run_render() { "$render" --format 32f --block 256 "$@" || fail "morrask-render $*"; }
render_all() {
    local name=$1
    shift
    run_render --in "$work/mono.wav" --out "$work/$name-mono.wav" "$@" > /dev/null
    run_render --in "$work/stereo.wav" --out "$work/$name-stereo.wav" "$@" > /dev/null
    run_render --in "$work/search.wav" --out "$work/$name-search.wav" "$@" > /dev/null
}
render_all vst3 "${played[@]}"
lv2_settings=("${played[@]}")
grep -q "^note: lv2-mono: Ardour sees none" "$work/record.log" && lv2_settings=()
render_all lv2 "${lv2_settings[@]}"
# The renderer says which latency it compensated: High's, which Ardour must see after the preset.
high_render=$(run_render --in "$work/mono.wav" --out "$work/vst3-mono-high.wav" "${played[@]}" --quality high) \
    || fail "morrask-render --quality high"
render_latency=$(sed -n 's/.*latency \([0-9]*\) compensated.*/\1/p' <<< "$high_render")
run_render --in "$work/search.wav" --out "$work/vst3-high-search.wav" "${played[@]}" --quality high > /dev/null

# Each export against its render. A mono track reaches the stereo master through Ardour's panner,
# centred: -3 dB on each side.
compare() {
    local name status=0 gain search
    for name in "$@"; do
        gain=1
        case $name in *mono*) gain=0.70794578 ;; esac
        search=$work/${name%%-*}-search.wav
        [ "$name" = vst3-mono-high ] && search=$work/vst3-high-search.wav
        signals compare "$name" "$work/export/$name.wav" "$work/$name.wav" "$search" $gain || status=1
    done
    [ $status -eq 0 ] || fail "Ardour's exports differ from the renderer's"
}
compare vst3-mono vst3-stereo lv2-mono lv2-stereo

# 2. The presets, made from the one record.lua saved.
presets=$HOME/.vst3/presets/Quorvanel/Morrask
[ -f "$presets/played.vstpreset" ] || fail "no saved VST3 preset in $presets"
signals presets "$presets/played.vstpreset" "$presets"
ardour presets "$session" "$work/export" "$length"
high=$(sed -n 's/^high latency \([0-9]*\).*/\1/p' "$work/presets.log")
grep "^damaged\|^high latency" "$work/presets.log"
[ "$high" = "$render_latency" ] || fail "after the High preset Ardour sees a latency of $high, the renderer $render_latency"
compare vst3-mono-high

# 3. The saved session, reopened.
ardour reopen "$session" "$high"
grep -qa 'quality="high"' "$presets/reopened.vstpreset" || fail "vst3-mono reopened is not in High quality"
[ -f "$work/notes" ] && sort -u "$work/notes"
echo "Ardour: ok"

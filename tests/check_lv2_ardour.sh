#!/usr/bin/env bash
# The LV2 in a headless Ardour 7 (ardour7-lua, Dummy backend) on a mono track (strict I/O) and a
# stereo one: Ardour reads the six parameters at their defaults after insert and as set after it
# set them; the session is saved, closed and reopened, and Ardour reads them as set again. After
# each save, the state block the plug-in wrote into the session holds the same values: what the
# plug-in plays, not only what Ardour shows. (Ardour keeps a plug-in's earlier state file when the
# one it saves is the same, so after reopening the newest file of each plug-in is the one read.)
set -euo pipefail
bundle=$1
uri=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
# Ardour's caches stay in a home of their own. Ardour 7.3's AVX-512 mixing routines write past
# their buffers (fixed in 8.5): keep it to the others.
export LV2_PATH HOME="$work/home" ARDOUR_FPU_FLAGS=127
mkdir -p "$HOME"

# The LV2 check's own part; the rest comes from the Ardour scripts' shared helpers.
cat >"$work/lv2.lua" <<'EOF'
dofile(arg[4])

-- Host names, plain values: every one away from its default.
defaults = { ["Pre Gain"] = 0, ["Post Gain"] = 0, ["Dry/Wet"] = 100, ["BypassOff"] = 0, Volume = 0.5, Fuzz = 0.5 }
set = { ["Pre Gain"] = -6.5, ["Post Gain"] = 3.25, ["Dry/Wet"] = 42, ["BypassOff"] = 1, Volume = 0.73, Fuzz = 0.21 }
tracks = { { name = "mono", inputs = 1 }, { name = "stereo", inputs = 2 } }

function lv2_of(name)
    return plugin_of(track_named(name))
end

-- Fails unless Ardour reads every control of the track's plug-in at the plain value given.
function expect_plain(name, values, when)
    local proc = lv2_of(name)
    local c = controls(proc)
    local wrong = 0
    for label, v in pairs(values) do
        if not c[label] then fail(name .. ": Ardour shows no control " .. label) end
        local got = ARDOUR.LuaAPI.get_processor_param(proc, c[label].index, false)
        if math.abs(got - v) > 1e-4 then
            print(string.format("FAIL %s %s: %s reads %.5f, expected %.5f", name, when, label, got, v))
            wrong = wrong + 1
        end
    end
    if wrong > 0 then fail(name .. " " .. when .. ": " .. wrong .. " values wrong") end
    print(string.format("ok %s %s: all six values", name, when))
end
EOF

cat >"$work/create.lua" <<'EOF'
dofile(arg[1] .. "/lv2.lua")
start_engine()
if not create_session(arg[2], "pedal", rate) then fail("cannot create a session") end
for _, track in ipairs(tracks) do
    local t = Session:new_audio_track(track.inputs, 2, nil, 1, track.name, ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
    t:set_strict_io(true)
    local p = ARDOUR.LuaAPI.new_plugin(Session, arg[3], ARDOUR.PluginType.LV2, "")
    -- Ardour crashes when asked to add a plug-in it did not find.
    if p:isnil() then fail("Ardour does not find the LV2") end
    if t:add_processor_by_index(p, 0, nil, true) ~= 0 then fail(track.name .. ": cannot add the plug-in") end
end
settle()
for _, track in ipairs(tracks) do
    expect_plain(track.name, defaults, "after insert")
    local p = lv2_of(track.name)
    local c = controls(p)
    for label, v in pairs(set) do
        if not ARDOUR.LuaAPI.set_processor_param(p, c[label].index, v) then fail("cannot set " .. label) end
    end
end
settle()
for _, track in ipairs(tracks) do expect_plain(track.name, set, "after setting") end
Session:save_state("", false, false, false, false, false)
close_session()
EOF

cat >"$work/reopen.lua" <<'EOF'
dofile(arg[1] .. "/lv2.lua")
start_engine()
open_session(arg[2], "pedal")
settle()
for _, track in ipairs(tracks) do expect_plain(track.name, set, "after reopening") end
Session:save_state("", false, false, false, false, false)
close_session()
EOF

# The values in the plug-in's own state block (JUCE's base 64 of the XML) in each saved state.
check_saved_blocks() {
    /usr/bin/python3 - "$work/session" "$1" <<'EOF'
import glob, os, re, sys

table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
expected = {"pregain": -6.5, "postgain": 3.25, "drywet": 42, "pbypass": 1, "p0": 0.73, "p1": 0.21}
states = {}
for path in glob.glob(os.path.join(sys.argv[1], "plugins", "*", "state*", "state.ttl")):
    plugin = path.split(os.sep)[-3]
    if plugin not in states or os.path.getmtime(path) >= os.path.getmtime(states[plugin]):
        states[plugin] = path
if len(states) != 2:
    sys.exit("FAIL %s: %d plug-in states saved, expected 2" % (sys.argv[2], len(states)))
for path in states.values():
    text = re.search(r':StateString> "(\d+)\.([^"]*)"', open(path).read())
    size, bits = int(text.group(1)), 0
    for i, c in enumerate(text.group(2)):
        bits |= table.index(c) << (6 * i)
    xml = bits.to_bytes(size + 8, "little")[8:size].decode()
    values = {m[0]: float(m[1]) for m in re.findall(r'<PARAM id="(\w+)" value="([^"]*)"', xml)}
    wrong = {k: values.get(k) for k, v in expected.items() if values.get(k) is None or abs(values[k] - v) > 1e-4}
    if wrong:
        sys.exit("FAIL %s: the plug-in saved %s" % (sys.argv[2], wrong))
print("ok %s: both plug-ins saved all six values" % sys.argv[2])
EOF
}

run() {
    timeout 120 ardour7-lua "$work/$1.lua" "$work" "$work/session" "$uri" "$here/ardour/common.lua" >"$work/$1.log" 2>&1 \
        || { cat "$work/$1.log"; fail "ardour7-lua $1.lua"; }
    grep -E "^(ok|FAIL) " "$work/$1.log"
}

run create
check_saved_blocks "saved"
run reopen
check_saved_blocks "saved again after reopening"
echo "ardour: ok"

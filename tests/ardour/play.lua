-- ardour7-lua play.lua SCRIPTS SESSION_DIR EXPORT_DIR LENGTH
-- Reopens the recorded session (its takes now the test signal) and exports each track. Then
-- loads VST3 presets into vst3-mono: damaged and foreign ones, which must return promptly and
-- change nothing, and one in High quality, which must return promptly and bring the High latency;
-- exports that track again; sets every control away from its default and saves the session.
-- Prints "high latency N" for reopen.lua.
dofile(arg[1] .. "/common.lua")
local dir, exports, length = arg[2], arg[3], tonumber(arg[4])

start_engine()
open_session(dir, "check")

for _, spec in ipairs(tracks) do
    local p = plugin_of(track_named(spec.name))
    if controls(p)["Volume"] then expect(p, played, spec.name .. " reopened") end
    for region in track_named(spec.name):playlist():region_list():iter() do
        local start = region:position():samples()
        if start ~= 0 then fail(spec.name .. ": the take starts at sample " .. start) end
    end
end
for _, spec in ipairs(tracks) do
    export_track(spec.name, exports, spec.name, length)
end

local t = track_named("vst3-mono")
local p = plugin_of(t)
local insert = p:to_insert()
local plug = insert:plugin(0)
local standard = insert:signal_latency()

-- Loads a preset: returns whether the plug-in took it and the seconds the call took.
local function load(label)
    local preset = plug:preset_by_label(label)
    if not preset then fail("Ardour does not list the preset " .. label) end
    local start = ARDOUR.LuaAPI.monotonic_time()
    local ok = plug:load_preset(preset)
    local seconds = (ARDOUR.LuaAPI.monotonic_time() - start) / 1e6
    if seconds > 3 then fail(string.format("loading the preset %s took %.1f s", label, seconds)) end
    settle()
    if not AudioEngine:running() then fail("the engine stopped after the preset " .. label) end
    return ok, seconds
end

for _, label in ipairs({ "truncated", "noise", "empty", "other-state", "other-class" }) do
    local ok, seconds = load(label)
    expect(p, played, "after the preset " .. label)
    if insert:signal_latency() ~= standard then fail("the preset " .. label .. " changed the latency") end
end

local _, seconds = load("high")
-- The latency change reaches Ardour once the load has returned.
local waited = 0
while insert:signal_latency() == standard and waited < 30 do
    ARDOUR.LuaAPI.usleep(100000)
    waited = waited + 1
end
local high = insert:signal_latency()
if high <= standard then fail(string.format("after the High preset the latency is %d, Standard's %d", high, standard)) end
expect(p, played, "after the High preset")
print(string.format("high latency %d (Standard %d), the preset loaded in %.3f s", high, standard, seconds))
export_track("vst3-mono", exports, "vst3-mono-high", length)

-- Every control away from its default and away from the preset's, the pedal off.
for _, spec in ipairs(tracks) do
    local q = plugin_of(track_named(spec.name))
    if spec.name == "vst3-mono" or (spec.format == "LV2" and controls(q)["Volume"]) then apply(q, kept) end
end
settle()
expect(p, kept, "before saving")
Session:save_state("", false, false, false, false, false)
close_session()

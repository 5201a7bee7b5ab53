-- ardour7-lua presets.lua SCRIPTS SESSION_DIR EXPORT_DIR LENGTH
-- Loads VST3 presets into vst3-mono of the recorded session: damaged and foreign ones, which
-- must return promptly and change nothing, and one in High quality, which must return promptly
-- and bring High's latency; exports the track again as EXPORT_DIR/vst3-mono-high.wav; sets every
-- control away from its default and saves the session. Prints "high latency N" for reopen.lua.
dofile(arg[1] .. "/common.lua")
local dir, exports, length = arg[2], arg[3], tonumber(arg[4])

start_engine()
open_session(dir, "check")

local p = plugin_of(track_named("vst3-mono"))
local insert = p:to_insert()
local plug = insert:plugin(0)
local standard = insert:signal_latency()

-- Loads a preset: returns whether the plug-in took it and the seconds the call took.
local function load(label)
    local preset = plug:preset_by_label(label)
    if not preset then fail("Ardour does not list the preset " .. label) end
    -- Shown when the load never returns.
    print("loading the preset " .. label)
    io.stdout:flush()
    local start = ARDOUR.LuaAPI.monotonic_time()
    local ok = plug:load_preset(preset)
    local seconds = (ARDOUR.LuaAPI.monotonic_time() - start) / 1e6
    if seconds > 3 then fail(string.format("loading the preset %s took %.1f s", label, seconds)) end
    settle()
    if not AudioEngine:running() then fail("the engine stopped after the preset " .. label) end
    return ok, seconds
end

-- Ardour itself refuses a preset with another class id; the rest reach the plug-in.
local loads = {}
for _, label in ipairs({ "truncated", "noise", "empty", "other-state", "other-class" }) do
    local ok, seconds = load(label)
    expect(p, played, "after the preset " .. label)
    if insert:signal_latency() ~= standard then fail("the preset " .. label .. " changed the latency") end
    loads[#loads + 1] = string.format("%s %.3f s%s", label, seconds, ok and "" or " (refused)")
end
print("damaged and foreign presets: " .. table.concat(loads, ", "))

local _, seconds = load("high")
local high, waited = await_latency(insert, function(l) return l ~= standard end)
if high <= standard then fail(string.format("after the High preset the latency is %d, Standard's %d", high, standard)) end
expect(p, played, "after the High preset")
print(string.format("high latency %d (Standard %d): the preset loaded in %.3f s, the latency came %.1f s later", high,
                    standard, seconds, waited))
export_track("vst3-mono", exports, "vst3-mono-high", length)

-- Every control away from its default and away from the preset's, the pedal off; on the LV2's
-- mono track too where Ardour sees its controls.
apply(p, kept)
local lv2 = plugin_of(track_named("lv2-mono"))
if pedal_controls(lv2, "lv2-mono") then apply(lv2, kept) end
settle()
expect(p, kept, "before saving")
Session:save_state("", false, false, false, false, false)
close_session()

-- ardour7-lua reopen.lua SCRIPTS SESSION_DIR HIGH_LATENCY
-- The session presets.lua saved, reopened: vst3-mono keeps every control and High quality (its
-- latency, and the preset "reopened" saved from it, which check_ardour.sh reads), vst3-stereo
-- its own settings. The LV2's settings are reported, not required.
dofile(arg[1] .. "/common.lua")
local dir, high = arg[2], tonumber(arg[3])

start_engine()
open_session(dir, "check")
settle()

local p = plugin_of(track_named("vst3-mono"))
expect(p, kept, "vst3-mono reopened")
expect(plugin_of(track_named("vst3-stereo")), played, "vst3-stereo reopened")
local latency = await_latency(p:to_insert(), function(l) return l == high end)
if latency ~= high then fail(string.format("vst3-mono reopened reports a latency of %d, High's is %d", latency, high)) end
if p:to_insert():plugin(0):save_preset("reopened").uri == "" then fail("cannot save a VST3 preset") end

for _, name in ipairs({ "lv2-mono", "lv2-stereo" }) do
    local q = plugin_of(track_named(name))
    if pedal_controls(q, name) then report(q, name == "lv2-mono" and kept or played, name .. " reopened") end
end
close_session()

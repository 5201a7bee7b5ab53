-- ardour7-lua play.lua SCRIPTS SESSION_DIR EXPORT_DIR LENGTH
-- Reopens the recorded session (its takes now the test signal) and exports each track's first
-- LENGTH samples as EXPORT_DIR/TRACK.wav.
dofile(arg[1] .. "/common.lua")
local dir, exports, length = arg[2], arg[3], tonumber(arg[4])

start_engine()
open_session(dir, "check")

for _, track in ipairs(tracks) do
    local p = plugin_of(track_named(track.name))
    if track.format == "VST3" then
        expect(p, played, track.name .. " reopened")
    elseif pedal_controls(p, track.name) then
        report(p, played, track.name .. " reopened")
    end
    for region in track_named(track.name):playlist():region_list():iter() do
        local start = region:position():samples()
        if start ~= 0 then fail(track.name .. ": the take starts at sample " .. start) end
    end
end
for _, track in ipairs(tracks) do
    export_track(track.name, exports, track.name, length)
end

close_session()

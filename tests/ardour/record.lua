-- ardour7-lua record.lua SCRIPTS SESSION_DIR LV2_URI SECONDS
-- A new session with the four tracks, their plug-ins at the played settings, and a take of
-- SECONDS recorded on each, which check_ardour.sh then replaces with the test signal. The VST3's
-- settings are also saved as the preset "played".
dofile(arg[1] .. "/common.lua")
local dir, uri, seconds = arg[2], arg[3], tonumber(arg[4])

start_engine()
if not create_session(dir, "check", rate) then fail("cannot create a session in " .. dir) end

for _, track in ipairs(tracks) do
    local t = Session:new_audio_track(track.inputs, 2, nil, 1, track.name, ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
    t:set_strict_io(true)
    local p = track.format == "VST3" and ARDOUR.LuaAPI.new_plugin(Session, "Morrask", ARDOUR.PluginType.VST3, "")
              or ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
    -- Ardour crashes when asked to add a plug-in it did not find.
    if p:isnil() then fail(track.name .. ": Ardour does not find the " .. track.format) end
    if t:add_processor_by_index(p, 0, nil, true) ~= 0 then fail(track.name .. ": cannot add the plug-in") end
    local insert = p:to_insert()
    if insert:input_streams():n_audio() ~= track.inputs or insert:output_streams():n_audio() ~= track.inputs then
        fail(string.format("%s: the plug-in runs %d in, %d out", track.name, insert:input_streams():n_audio(),
                           insert:output_streams():n_audio()))
    end
    if pedal_controls(p, track.name) then apply(p, played) end
    t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
end
settle()
local vst3 = plugin_of(track_named("vst3-mono"))
expect(vst3, played, "vst3-mono")
if vst3:to_insert():plugin(0):save_preset("played").uri == "" then fail("cannot save a VST3 preset") end

Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
for _, track in ipairs(tracks) do
    if track_named(track.name):playlist():region_list():size() ~= 1 then fail(track.name .. ": no take recorded") end
end
Session:save_state("", false, false, false, false, false)
close_session()

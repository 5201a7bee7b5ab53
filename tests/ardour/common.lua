-- Helpers shared by the Ardour session scripts. A failure is one line through error(), which
-- makes ardour7-lua exit with status 1.

rate = 48000

function fail(text)
    error(text, 0)
end

-- The Dummy backend at our rate; "Silence" feeds the tracks' inputs with zeros.
function start_engine()
    local backend = AudioEngine:set_backend("None (Dummy)", "", "")
    if not backend then fail("no Dummy backend") end
    backend:set_device_name("Silence")
    backend:set_sample_rate(rate)
    backend:set_buffer_size(256)
end

function open_session(dir, name)
    if not load_session(dir, name) then fail("cannot reopen the session in " .. dir) end
end

function track_named(name)
    local t = Session:route_by_name(name):to_track()
    if t:isnil() then fail("the session has no track " .. name) end
    return t
end

-- The plug-in is the track's first processor.
function plugin_of(track)
    local p = track:nth_plugin(0)
    if p:isnil() then fail(track:name() .. " has no plug-in") end
    return p
end

-- The plug-in's controls by the names hosts see, as control index, lower and upper bound.
function controls(proc)
    local plug = proc:to_insert():plugin(0)
    local found = {}
    for n = 0, plug:parameter_count() - 1 do
        local port, ok = plug:nth_parameter(n, false)
        if ok[2] and plug:parameter_is_input(port) and plug:parameter_is_control(port) then
            local _, d = plug:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
            found[plug:parameter_label(port)] = { index = n, lower = d[2].lower, upper = d[2].upper }
        end
    end
    return found
end

-- Settings as a table of host name -> value from 0 to 1 over the parameter's range.
function apply(proc, settings)
    local c = controls(proc)
    for label, v in pairs(settings) do
        local e = c[label]
        if not e then fail("no control " .. label) end
        if not ARDOUR.LuaAPI.set_processor_param(proc, e.index, e.lower + v * (e.upper - e.lower)) then
            fail("cannot set " .. label)
        end
    end
end

function read(proc, label)
    local e = controls(proc)[label]
    local value, ok = ARDOUR.LuaAPI.get_processor_param(proc, e.index, false)
    return (value - e.lower) / (e.upper - e.lower)
end

-- Fails unless every setting reads back as given.
function expect(proc, settings, what)
    for label, v in pairs(settings) do
        local got = read(proc, label)
        if math.abs(got - v) > 1e-4 then
            fail(string.format("%s: %s reads %.5f, expected %.5f", what, label, got, v))
        end
    end
end

-- Parameter changes reach the plug-in and come back to the host as the engine runs.
function settle()
    ARDOUR.LuaAPI.usleep(300000)
end

-- A latency change reaches Ardour after the call that caused it: waits up to 3 s for the
-- insert's latency to pass the test, and returns it with the seconds waited.
function await_latency(insert, test)
    local waited = 0
    while not test(insert:signal_latency()) and waited < 30 do
        ARDOUR.LuaAPI.usleep(100000)
        waited = waited + 1
    end
    return insert:signal_latency(), waited / 10
end

-- The four tracks: Ardour's mono track with strict I/O (a new track's default) and a stereo one,
-- each with the VST3 and with the LV2.
tracks = {
    { name = "vst3-mono", inputs = 1, format = "VST3" },
    { name = "vst3-stereo", inputs = 2, format = "VST3" },
    { name = "lv2-mono", inputs = 1, format = "LV2" },
    { name = "lv2-stereo", inputs = 2, format = "LV2" },
}

-- What the level check plays the VST3 at (and the LV2, where Ardour sees its controls): every
-- knob away from its default, the pedal on. check_ardour.sh renders with the same values.
played = { ["Pre Gain"] = 0.5625, ["Post Gain"] = 0.46875, ["Dry/Wet"] = 0.8, ["BypassOff"] = 0, Volume = 0.7, Fuzz = 0.8 }

-- The export preset float.preset, which check_ardour.sh installs: 32-bit float WAV at the
-- session's rate, no dither.
export_preset = "6f1d0e8a-3c47-4b8e-9a51-2d7c5e9b0f13"

-- Exports what the track plays over the session's first `length` samples, the other tracks
-- muted, as FOLDER/NAME.wav (an export takes the master bus).
function export_track(name, folder, file, length)
    for _, track in ipairs(tracks) do
        track_named(track.name):mute_control():set_value(track.name == name and 0 or 1, PBD.GroupControlDisposition.NoGroup)
    end
    local e = Session:simple_export()
    if not e:set_preset(export_preset) then fail("Ardour does not find the export preset") end
    e:set_folder(folder)
    e:set_name(file)
    e:set_range(0, length)
    if not e:check_outputs() then fail("the export has no master bus") end
    if not e:run_export() then fail("exporting " .. name .. " failed") end
end

-- What a saved session must bring back: every control away from its default and from `played`.
kept = { ["Pre Gain"] = 0.25, ["Post Gain"] = 0.625, ["Dry/Wet"] = 0.35, ["BypassOff"] = 1, Volume = 0.3, Fuzz = 0.9 }

-- Whether Ardour sees all the pedal's controls; if not, a note of what it sees.
function pedal_controls(proc, name)
    local c = controls(proc)
    local missing = {}
    for label in pairs(played) do
        if not c[label] then missing[#missing + 1] = label end
    end
    if #missing == 0 then return true end
    local seen = {}
    for label in pairs(c) do seen[#seen + 1] = label end
    table.sort(seen)
    print(string.format("note: %s: Ardour sees none of the pedal's controls, only: %s", name, table.concat(seen, ", ")))
    return false
end

-- Notes each setting that does not read back as given (for what is not required).
function report(proc, settings, what)
    for label, v in pairs(settings) do
        local got = read(proc, label)
        if math.abs(got - v) > 1e-4 then print(string.format("note: %s: %s reads %.5f, set %.5f", what, label, got, v)) end
    end
end

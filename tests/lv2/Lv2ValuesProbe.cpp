// Hosts the built LV2 bundle with lilv, the reference LV2 host library, as a host that drives only
// control ports would. It reads what the plug-in really holds, the parameter values in the state
// block it saves, right after instantiation, after port writes (out-of-range and non-finite
// values among them), after restoring a session saved with the earlier JUCE-wrapped LV2 (a
// fixture), its own saved session and the Default preset, and after damaged, foreign and newer
// states, which load the defaults and are logged. Then the host's bypass (the "enabled" port):
// the input at the reported latency, switched without a step.
//
// usage: morrask_lv2_values_probe BUNDLE_DIR PLUGIN_URI; exit status 0 when every check holds.

#include "tests/lv2/UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// The same number is announced to the plug-in as the maximum block length, so run() must not pass
// more.
constexpr int32_t blockLength = 256;
constexpr double pi = 3.14159265358979323846;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Decides the exit status: main returns 0 only while this is still 0.
int failures = 0;

// A failed check is counted and printed but does not stop the run, so one run reports as many
// broken rules as it can. Where later steps need a result, main tests it again and returns.
void check (bool ok, const std::string& what)
{
    std::printf ("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}

// The plug-in's log: warnings are counted.
struct Log
{
    int warnings = 0;
    // The handle is this object's own address, so a Log must stay where it was built and outlive
    // the instances that were given it.
    LV2_Log_Log log { this, &Log::printf, &Log::vprintf };

    static int printf (LV2_Log_Handle h, LV2_URID type, const char* format, ...)
    {
        va_list args;
        va_start (args, format);
        const auto n = vprintf (h, type, format, args);
        va_end (args);
        return n;
    }

    static int vprintf (LV2_Log_Handle h, LV2_URID, const char* format, va_list args)
    {
        // The message type is ignored, so a message of any kind counts. The "logged once" checks
        // in main compare this count before and after a restore.
        ++static_cast<Log*> (h)->warnings;
        std::printf ("   plug-in log: ");
        return std::vprintf (format, args);
    }
};

// JUCE's base-64 text ("<bytes>.<6 bits a character, lowest first>"), as the plug-in saves its block.
std::string decodeJuceBase64 (const std::string& text)
{
    // A character's position in the table is its six-bit value: '.' is 0 and 'A' is 1. The dot
    // after the byte count is found first, so a later dot is read as data.
    static const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};

    // The count before the dot sizes the result and fills it with zeros, so the loop below only
    // has to set the bits that are 1.
    std::string bytes ((size_t) std::stoul (text.substr (0, dot)), '\0');
    size_t bit = 0;
    // Stops at the end of the text or of the announced bytes, whichever comes first. In "1.AA" the
    // first 'A' sets bit 0, the second sets bit 6, and its four remaining bits fall past the
    // single byte: the result is 0x41.
    for (auto i = dot + 1; i < text.size() && bit < bytes.size() * 8; ++i, bit += 6)
    {
        const auto value = table.find (text[i]);
        for (size_t b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            if ((value >> b) & 1)
                bytes[(bit + b) / 8] = (char) (bytes[(bit + b) / 8] | (1 << ((bit + b) % 8)));
    }
    return bytes;
}

// The inverse of decodeJuceBase64, used to build states for the plug-in to restore. The byte 0x41
// becomes "1.AA": its low six bits are 1, its top two bits are 1, and the unused bits of the last
// character stay 0.
std::string encodeJuceBase64 (const std::string& bytes)
{
    static const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    auto text = std::to_string (bytes.size()) + ".";
    for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
    {
        unsigned value = 0;
        // Goes through unsigned char because a plain char may be negative, and its sign would
        // otherwise take part in the shift.
        for (size_t b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            value |= (unsigned) (((unsigned char) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1) << b;
        text += table[value];
    }
    return text;
}

// The framework's block around an XML text.
std::string stateBlock (const std::string& xml)
{
    std::string block (8, '\0');
    // The length counts the terminating null appended below: an XML text of 10 characters gives a
    // length of 11 and a block of 8 + 11 = 19 bytes.
    const uint32_t header[2] { 0x21324356, (uint32_t) xml.size() + 1 };
    std::memcpy (block.data(), header, sizeof (header));
    return block + xml + '\0';
}

// What the plug-in holds, from the XML in its saved block: the six values and the two settings.
using Settings = std::map<std::string, std::string>;

// Reads one attribute of the tag that starts at or after from. An attribute that is missing and
// one that is empty both give an empty string.
std::string attribute (const std::string& xml, size_t from, const std::string& name)
{
    // The leading space keeps a name from matching the end of a longer one.
    const auto at = xml.find (" " + name + "=\"", from);
    // A '>' before the match means that the tag has already closed and the attribute belongs to a
    // later element.
    if (at == std::string::npos || xml.find ('>', from) < at)
        return {};
    // The 3 covers the space, the equals sign and the opening quote. In <PARAM id="p0" the match
    // is at 6, so the value starts at 6 + 2 + 3 = 11.
    const auto start = at + name.size() + 3;
    return xml.substr (start, xml.find ('"', start) - start);
}

Settings settingsIn (const std::string& block)
{
    Settings settings;
    // Eight header bytes and the final null make 9, so a block of this size or less carries no
    // XML. The empty map returned here fails every comparison in expectSettings.
    if (block.size() <= 9)
        return settings;

    const auto xml = block.substr (8);
    const auto root = xml.find ("<DirtHornQuorvanel");
    if (root == std::string::npos)
        return settings;

    // Both keys are present once the root is found, with an empty text when the attribute is
    // absent. That is what the empty strings in Expected compare against.
    for (const auto* name : { "quality", "window_scale" })
        settings[name] = attribute (xml, root, name);

    // Searching again from at + 1 steps past the current match, so the loop ends. If an id occurs
    // twice, the later value wins.
    for (auto at = xml.find ("<PARAM", root); at != std::string::npos; at = xml.find ("<PARAM", at + 1))
        settings[attribute (xml, at, "id")] = attribute (xml, at, "value");

    return settings;
}

struct Expected
{
    float pregain, postgain, drywet, pbypass, p0, p1;
    const char* quality;
    const char* windowScale;
};

constexpr Expected defaults { 0.0f, 0.0f, 100.0f, 0.0f, 0.5f, 0.5f, "", "" };

// Compares all six values and both settings before reporting, so a single output line shows
// everything the plug-in held, whichever part was wrong.
void expectSettings (const std::string& when, const Settings& settings, const Expected& e)
{
    const std::map<std::string, float> values { { "pregain", e.pregain }, { "postgain", e.postgain },
                                                { "drywet", e.drywet },   { "pbypass", e.pbypass },
                                                { "p0", e.p0 },           { "p1", e.p1 } };
    std::ostringstream shown;
    auto ok = true;

    for (const auto& [id, expected] : values)
    {
        const auto found = settings.find (id);
        // A missing or empty value becomes NaN. The comparison below is false for NaN, so the
        // check fails; written the other way round, as a test for too large a difference, it would
        // let a missing value through.
        const auto value = found == settings.end() || found->second.empty() ? notANumber : std::stof (found->second);
        ok = ok && std::abs (value - expected) <= 1e-4f;
        shown << " " << id << "=" << value;
    }

    for (const auto& [name, expected] : { std::pair { "quality", e.quality }, std::pair { "window_scale", e.windowScale } })
    {
        const auto found = settings.find (name);
        ok = ok && found != settings.end() && found->second == expected;
        shown << " " << name << "=\"" << (found != settings.end() ? found->second : "?") << "\"";
    }

    check (ok, when + ":" + shown.str());
}

// One instance with every port connected, run block by block, as a host that knows only ports.
class Instance
{
public:
    Instance (LilvWorld* worldIn, const LilvPlugin* pluginIn, UridMap& urids, Log& logIn)
        : world (worldIn), plugin (pluginIn), map (urids), log (logIn)
    {
        // Filled in before instantiation because the features array already points at these
        // options. The value is passed by address, so maxBlock has to be a member and not a local.
        options[0] = { LV2_OPTIONS_INSTANCE,   0,        map.id (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       map.id (LV2_ATOM__Int), &maxBlock };
        // An all-zero entry marks the end of the options.
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        instance = lilv_plugin_instantiate (plugin, rate, features);
        // The object stays usable only for isValid() and destruction; callers must ask isValid()
        // before anything else.
        if (instance == nullptr)
            return;

        auto* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* input = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto ports = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any address is handed out. The plug-in keeps pointers to single
        // elements, so growing this vector later would leave it with dangling ports.
        controls.resize (ports, 0.0f);
        std::vector<float> portDefaults (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, portDefaults.data());

        for (uint32_t p = 0; p < ports; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            const auto isInput = lilv_port_is_a (plugin, port, input);
            symbols[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = p;

            if (lilv_port_is_a (plugin, port, audio))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                // Growing the outer vector moves the inner ones, but a moved vector keeps its heap
                // storage, so the data pointers already connected stay valid. Resizing an inner
                // buffer would break that.
                buffers.emplace_back ((size_t) blockLength, 0.0f);
                lilv_instance_connect_port (instance, p, buffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                // lilv reports NaN for a port that declares no default; such a port starts at 0.
                controls[p] = std::isnan (portDefaults[p]) ? 0.0f : portDefaults[p];
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
            else
            {
                // A port that is neither audio nor control is left unconnected, and isValid() then
                // refuses the instance, so it is not run with that port missing.
                unknownPorts = true;
            }
        }

        for (auto* node : { audio, control, input })
            lilv_node_free (node);

        stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // The other methods use the instance and its state interface without testing them, and port()
    // throws for a symbol it does not know. This is the one place where those conditions are
    // checked.
    bool isValid() const
    {
        return instance != nullptr && stateInterface != nullptr && ! unknownPorts && audioIn.size() == 2 && audioOut.size() == 2
               && symbols.count ("enabled") == 1 && symbols.count ("latency") == 1;
    }

    // Refers to the very float the plug-in is connected to. A written value is seen at the next
    // run(), and an output port such as "latency" shows what the last run left there.
    float& port (const std::string& symbol) { return controls[symbols.at (symbol)]; }
    std::vector<std::vector<float>>& inputs() { return audioIn; }
    const std::vector<float>& firstOutput() const { return audioOut.front(); }

    void run (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
            lilv_instance_run (instance, (uint32_t) blockLength);
    }

    // The plug-in's own state block, taken through its state interface.
    std::string savedBlock()
    {
        std::string text;
        // The store callback runs during the save call and copies the text at once, since the
        // plug-in's buffer need not outlive the call. strnlen drops the terminating null and stays
        // within size if there is none.
        stateInterface->save (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
            static_cast<std::string*> (h)->assign (static_cast<const char*> (value),
                                                   strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
            },
            &text, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return decodeJuceBase64 (text);
    }

    Settings settings() { return settingsIn (savedBlock()); }

    // Hands the plug-in one value under its state key, as a host restoring a session does.
    void restoreText (const std::string& uri, const std::string& text, LV2_URID type)
    {
        // Holds the text by reference, which is enough because the restore call finishes before
        // this function returns. The type is the caller's choice, so that a wrong one can be
        // offered as well.
        struct Entry
        {
            LV2_URID key, type;
            const std::string& text;
        } entry { map.id ((uri + ":StateString").c_str()), type, text };

        stateInterface->restore (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                const auto& e = *static_cast<const Entry*> (h);
                // Null tells the plug-in that nothing is stored under the key it asked for.
                if (key != e.key)
                    return nullptr;
                *size = e.text.size() + 1;
                *type = e.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return e.text.c_str();
            },
            &entry, 0, features);
    }

    // A lilv state restored as hosts do: the plug-in's state, then the port values it carries.
    void restore (const LilvState* state)
    {
        // The port values are only written into controls here, so they reach the plug-in at the
        // next run(). Callers therefore run some blocks before they look at the settings.
        lilv_state_restore (
            state, instance,
            [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
            auto& self = *static_cast<Instance*> (user);
            const auto found = self.symbols.find (symbol);
            // Copies only a float-sized value of the float type for a port this plug-in has; other
            // values leave the ports as they were.
            if (found != self.symbols.end() && size == sizeof (float) && type == self.map.id (LV2_ATOM__Float))
                std::memcpy (&self.controls[found->second], value, sizeof (float));
            },
            this, 0, features);
    }

    // The caller owns the returned state and frees it with lilv_state_free. Port values are stored
    // exactly as they stand in controls, not as the plug-in limited them.
    LilvState* save()
    {
        return lilv_state_new_from_instance (
            plugin, instance, &map.map, nullptr, nullptr, nullptr, nullptr,
            [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
                auto& self = *static_cast<Instance*> (user);
                const auto found = self.symbols.find (symbol);
                // lilv asks only about the plug-in's own ports, and the constructor entered each
                // of their symbols in the map, so the lookup succeeds.
                const auto* port = lilv_plugin_get_port_by_index (self.plugin, found->second);
                auto* input = lilv_new_uri (self.world, LV2_CORE__InputPort);
                const auto isInput = lilv_port_is_a (self.plugin, port, input);
                lilv_node_free (input);
                // Outputs and audio ports have no value worth restoring, so only control inputs go
                // into the session.
                if (! isInput || self.audioPort (found->second))
                    return nullptr;
                *size = sizeof (float);
                *type = self.map.id (LV2_ATOM__Float);
                return &self.controls[found->second];
            },
            this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

private:
    bool audioPort (uint32_t index) const
    {
        auto* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        const auto is = lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, index), audio);
        lilv_node_free (audio);
        return is;
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    UridMap& map;
    Log& log;
    int32_t maxBlock = blockLength;
    // The options, the features and the array of features point at other members of the same
    // object, so an Instance must not be copied or moved once built. The map and the log are
    // borrowed and must outlive it.
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &map.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &map.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature logFeature { LV2_LOG__log, &log.log };
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &logFeature, nullptr };

    LilvInstance* instance = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::map<std::string, uint32_t> symbols;
    std::vector<float> controls;
    bool unknownPorts = false;
};

// The control ports a host shows: range, default and unit.
void checkPortDescriptions (LilvWorld* world, const LilvPlugin* plugin)
{
    struct Port
    {
        const char* symbol;
        float minimum, maximum, defaultValue;
        const char* unit; // empty for none
        bool toggled;
    };
    const Port ports[] { { "pregain", -48, 48, 0, LV2_UNITS__db, false },
                         { "postgain", -48, 48, 0, LV2_UNITS__db, false },
                         { "drywet", 0, 100, 100, LV2_UNITS__pc, false },
                         { "pbypass", 0, 1, 0, "", true },
                         { "p0", 0, 1, 0.5f, "", false },
                         { "p1", 0, 1, 0.5f, "", false },
                         { "enabled", 0, 1, 1, "", true } };

    auto* unitKey = lilv_new_uri (world, LV2_UNITS__unit);
    auto* toggled = lilv_new_uri (world, LV2_CORE__toggled);

    for (const auto& p : ports)
    {
        auto* symbol = lilv_new_string (world, p.symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);

        if (port == nullptr)
        {
            check (false, std::string ("a control port ") + p.symbol);
            continue;
        }

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        auto* units = lilv_port_get_value (plugin, port, unitKey);
        // No unit at all becomes an empty string, which is how the table above writes it.
        const std::string unit = units != nullptr && lilv_nodes_size (units) > 0 ? lilv_node_as_uri (lilv_nodes_get_first (units))
                                                                                 : "";
        // Exact comparison works because every number in the table is represented exactly in a
        // float; a new limit such as 0.1 would depend on how it is parsed.
        const auto ok = def != nullptr && min != nullptr && max != nullptr && lilv_node_as_float (def) == p.defaultValue
                        && lilv_node_as_float (min) == p.minimum && lilv_node_as_float (max) == p.maximum && unit == p.unit
                        && lilv_port_has_property (plugin, port, toggled) == p.toggled;
        check (ok, std::string ("port ") + p.symbol + ": range, default, unit and switch as the host shows them");
        lilv_nodes_free (units);
        // Nodes that lilv did not fill in are still null here, which lilv_node_free accepts.
        for (auto* n : { def, min, max })
            lilv_node_free (n);
    }

    lilv_node_free (unitKey);
    lilv_node_free (toggled);
}

// The largest jump between neighbouring samples in [from, to). The loop starts at 1 at the
// earliest, because each sample is compared with the one before it: 0, 0.2, 0.1 gives 0.2.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (auto i = from > 0 ? from : 1; i < to && i < x.size(); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

// One period is 48000 / 240 = 200 samples, the peak is 0.5 and neighbouring samples differ by at
// most about 0.016. Being a function of the index alone, it can also give the input as it was some
// samples earlier.
float note (long i)
{
    return 0.5f * (float) std::sin (2.0 * pi * 240.0 * (double) i / rate);
}

// Runs blocks of a held 240 Hz note; the output of the first channel.
std::vector<float> play (Instance& instance, long blocks, long& position, const std::function<void (long)>& beforeBlock = {})
{
    std::vector<float> out;
    // The position belongs to the caller and carries on from one call to the next, so the note has
    // no phase jump between two calls.
    for (long b = 0; b < blocks; ++b, position += blockLength)
    {
        // Called before the block is filled and run, so a port changed here applies from this
        // block's first sample onwards.
        if (beforeBlock)
            beforeBlock (position);
        for (auto& channel : instance.inputs())
            for (int i = 0; i < blockLength; ++i)
                channel[(size_t) i] = note (position + i);
        instance.run();
        out.insert (out.end(), instance.firstOutput().begin(), instance.firstOutput().end());
    }
    return out;
}

// Leaves out the samples before from, where the output may still be settling. from must be less
// than x.size(), or the mean divides by zero.
float rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (auto i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (x.size() - from));
}

void checkHostBypass (Instance& instance)
{
    // In samples: bypass starts at 75 * 256 = 19200 and ends at 38400, 0.4 s and 0.8 s into the
    // 1.2 s played. Both are multiples of the block length because a port can only change between
    // blocks.
    const long bypassAt = 75 * blockLength, resumeAt = 150 * blockLength;
    // Must start at 0: an index into the output is then also the index of the note, which the
    // comparison with the delayed input relies on.
    long position = 0;
    const auto out = play (instance, 225, position,
                           [&] (long start) { instance.port ("enabled") = start < bypassAt || start >= resumeAt ? 1.0f : 0.0f; });

    const auto latency = (int) instance.port ("latency");
    float alignment = 0.0f;
    // The first 15 ms, 720 samples, are left out as the time allowed for the change-over. From
    // 19920 to 38400 the output must equal the note taken latency samples earlier.
    for (long i = bypassAt + (long) (0.015 * rate); i < resumeAt; ++i)
        alignment = std::max (alignment, std::abs (out[(size_t) i] - note (i - latency)));

    const auto window = (size_t) (0.015 * rate), steadyLength = (size_t) (0.1 * rate);
    float worst = 0.0f;
    for (const auto at : { (size_t) bypassAt, (size_t) resumeAt })
    {
        // The steady tone on both sides, from 100 ms to 15 ms away from the switch, sets the
        // scale. For the switch at 19200 these are the samples 14400 to 18480 and 19920 to 24000.
        const auto steady = std::max (largestStep (out, at - steadyLength, at - window),
                                      largestStep (out, at + window, at + steadyLength));
        // A ratio near 1 means the switch is no rougher than the tone itself; a click shows up as
        // a far larger jump. Up to 1.5 is accepted below.
        worst = std::max (worst, largestStep (out, at - window, at + window) / steady);
    }

    check (latency > 0 && alignment <= 1e-5f && worst <= 1.5f,
           "host bypass: latency " + std::to_string (latency) + ", largest error against the input at the latency "
               + std::to_string (alignment) + ", step ratio " + std::to_string (worst));
}

// A file that cannot be opened gives an empty text, not an error.
std::string readFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_DIR PLUGIN_URI\n", argv[0]);
        return 2;
    }

    std::string bundle = argv[1];
    // A bundle is a directory, and lilv expects its URI to end in a slash.
    if (bundle.back() != '/')
        bundle += '/';
    const std::string uri = argv[2];

    auto* world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, bundle.c_str());
    // Only this bundle is loaded, so a copy of the plug-in installed on the machine cannot be
    // tested by mistake.
    lilv_world_load_bundle (world, bundleUri);
    auto* pluginUri = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);

    if (plugin == nullptr)
    {
        std::printf ("FAIL: no plug-in %s in %s\n", uri.c_str(), bundle.c_str());
        return 1;
    }

    // Shared by both instances and by the lilv states, so that a URI has the same number
    // everywhere. Declared outside the inner scopes, the map and the log outlive the instances
    // that point at them.
    UridMap urids;
    Log log;
    checkPortDescriptions (world, plugin);

    LilvState* ownSession = nullptr;
    // What the port writes below must turn into: 100 becomes 48, minus infinity becomes -48, NaN
    // becomes the default 100, 0.3 becomes on, 0.7 stays and -0.5 becomes 0.
    const Expected written { 48.0f, -48.0f, 100.0f, 1.0f, 0.7f, 0.0f, "", "" };
    {
        Instance first (world, plugin, urids, log);
        if (! first.isValid())
        {
            std::printf ("FAIL: cannot instantiate %s with two audio inputs and outputs and control ports only\n", uri.c_str());
            return 1;
        }

        first.run (4);
        expectSettings ("right after instantiation", first.settings(), defaults);

        // Each out-of-range or non-finite value lands on the nearest legal one (a value that is not
        // a number on the default); a switch is on above 0.
        first.port ("pregain") = 100.0f;
        first.port ("postgain") = -infinity;
        first.port ("drywet") = notANumber;
        first.port ("pbypass") = 0.3f;
        first.port ("p0") = 0.7f;
        first.port ("p1") = -0.5f;
        first.run();
        expectSettings ("after port writes", first.settings(), written);

        // The output follows a port: Post Gain from -48 to 0 dB is 48 dB louder.
        first.port ("pbypass") = 0.0f;
        // Replaces the NaN written earlier; together with the bypass switched off, this lets Post
        // Gain act on the whole output.
        first.port ("drywet") = 100.0f;
        long position = 0;
        // Of the 40 blocks, the first 20, about 107 ms, are dropped so that the level is measured
        // after the change has settled. The same is done for the loud part.
        const auto quiet = rms (play (first, 40, position), 20 * blockLength);
        first.port ("postgain") = 0.0f;
        const auto loud = rms (play (first, 40, position), 20 * blockLength);
        // 48 dB is a factor of about 251 in level.
        const auto gain = 20.0f * std::log10 (loud / quiet);
        check (std::abs (gain - 48.0f) < 0.5f, "Post Gain's port moves the output by " + std::to_string (gain) + " dB");

        // Saved with the ports as the host left them, out-of-range values and all.
        first.port ("postgain") = -48.0f;
        first.port ("pbypass") = 0.3f;
        // The plug-in sees the two changed ports only when it runs, so this block has to come
        // before the save for its own state to agree with them.
        first.run();
        ownSession = first.save();
    }

    // Reopened: a session saved with the LV2 this plug-in used to be (JUCE's wrapper: no control
    // ports, the values in the state only), then one saved with this one, then the Default preset.
    // The fixtures' folder may be given at run time, for a copy of the probe run elsewhere.
    const auto* fixtures = std::getenv ("MORRASK_FIXTURES_DIR");
    const auto juceSession = readFile (std::string (fixtures != nullptr ? fixtures : MORRASK_FIXTURES_DIR)
                                       + "/lv2_session_juce_wrapper.ttl");
    // Every value differs from the default, so a restore that does nothing, or only part of the
    // work, cannot pass.
    const Expected juceSaved { -6.5f, 3.25f, 42.0f, 1.0f, 0.73f, 0.21f, "high", "150" };
    {
        Instance second (world, plugin, urids, log);
        auto* state = lilv_state_new_from_string (world, &urids.map, juceSession.c_str());
        check (state != nullptr && second.isValid(), "the saved session and a fresh instance");
        if (state == nullptr || ! second.isValid())
            return 1;

        second.restore (state);
        lilv_state_free (state);
        // The ports still hold their defaults while the plug-in holds the restored values. Running
        // shows that ports the host has not moved do not overwrite them.
        second.run (4);
        expectSettings ("after restoring a session of the JUCE-wrapped LV2", second.settings(), juceSaved);

        second.restore (ownSession);
        second.run (4);
        // The two settings are expected to be empty again, so this restore must also clear the
        // "high" and "150" left by the previous one.
        expectSettings ("after restoring its own session", second.settings(), written);
        // The ports come back as the host left them, 100 and -0.5, while the plug-in's own state
        // holds the limited 48 and 0.
        check (second.port ("pregain") == 100.0f && second.port ("p1") == -0.5f, "the session restores the ports' values");

        auto* presetUri = lilv_new_uri (world, (uri + ":preset1").c_str());
        auto* preset = lilv_state_new_from_world (world, &urids.map, presetUri);
        lilv_node_free (presetUri);
        check (preset != nullptr, "the Default preset");
        if (preset != nullptr)
        {
            second.restore (preset);
            lilv_state_free (preset);
            second.run (4);
            expectSettings ("after the Default preset", second.settings(), defaults);
        }

        // States that are not ours load the defaults and say so in the host's log.
        const std::string ours = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <DirtHornQuorvanel plugin_version=\"%\">"
                                 "<PARAM id=\"p0\" value=\"0.9\"/></DirtHornQuorvanel>";
        // Puts the given version in place of the percent sign and wraps the result as the plug-in
        // saves it, so the good state and the newer one differ in nothing but that number.
        const auto version = [&] (const char* v) {
            return encodeJuceBase64 (stateBlock (ours.substr (0, ours.find ('%')) + v + ours.substr (ours.find ('%') + 1)));
        };
        const auto good = version ("1");
        const std::pair<const char*, std::string> bad[] {
            { "a newer version's", version ("2") },
            { "a damaged", good.substr (0, good.size() / 2) },
            { "another plug-in's",
              encodeJuceBase64 (stateBlock ("<?xml version=\"1.0\"?> <Other><PARAM id=\"p0\" value=\"0.9\"/></Other>")) },
            { "an absurdly long", "2000000000." + good.substr (good.find ('.') + 1) },
            { "a text that is not base 64", "not a state" },
        };
        const auto stringType = urids.id (LV2_ATOM__String);

        for (const auto& [what, text] : bad)
        {
            // Moves p0 from 0.5 to 0.9 first; without it, a bad state that was simply ignored
            // would also leave the defaults in place. Whether the change took effect is shown in
            // the check's text.
            second.restoreText (uri, good, stringType);
            const auto changed = second.settings().at ("p0") == "0.9";
            // Taken after the good state has been restored, so only messages caused by the bad one
            // are counted.
            const auto warningsBefore = log.warnings;
            second.restoreText (uri, text, stringType);
            expectSettings (std::string ("after ") + what + " state (from a changed p0: " + (changed ? "yes" : "no") + ")",
                            second.settings(), defaults);
            check (log.warnings == warningsBefore + 1, std::string (what) + " state is logged once");
        }

        // The text is the good one and only its type is wrong, so finding p0 at 0.5 and not at 0.9
        // shows that the type is looked at.
        second.restoreText (uri, good, urids.id (LV2_ATOM__Int));
        expectSettings ("after a state of the wrong type", second.settings(), defaults);

        checkHostBypass (second);
    }

    // Kept until now because the second instance restores from it. The instances are already gone
    // with their scopes, and the world goes last because the states and nodes were made from it.
    lilv_state_free (ownSession);
    lilv_node_free (pluginUri);
    lilv_node_free (bundleUri);
    lilv_world_free (world);
    std::printf ("%s\n", failures == 0 ? "all LV2 checks hold" : "some LV2 checks failed");
    return failures == 0 ? 0 : 1;
}

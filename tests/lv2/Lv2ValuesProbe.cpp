// Hosts the built LV2 bundle with lilv, the reference LV2 host library, and checks the parameter
// values the plug-in reports over its atom output port (patch:Set), which is all an LV2 host can
// learn of them: the defaults right after instantiation, and after a state saved from one
// instance is restored into a fresh one (reopening a project), every value as it was saved. Then
// the host's bypass (the "enabled" port): the input at the reported latency, switched without a
// step.
//
// usage: morrask_lv2_values_probe BUNDLE_DIR PLUGIN_URI; exit status 0 when every check holds.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int32_t blockLength = 256;
// In bytes: 65536, which the atom buffers hold as 8192 cells of eight bytes.
constexpr size_t atomCapacity = 1 << 16;
constexpr double pi = 3.14159265358979323846;

// A URI's number is its index in `uris`, and entries are only ever appended, so a number once
// given keeps its meaning. Both LV2 structs carry `this` as their handle: the map must stay at one
// address and outlive the instances and states that use it.
struct UridMap
{
    std::vector<std::string> uris { "" }; // URID 0 is no URI
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->id (uri); } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->uri (urid); } };

    // Looks from slot 1, so the first new URI gets 1 and asking for it again returns 1. An unknown
    // URI is added rather than refused.
    LV2_URID id (const char* uri)
    {
        for (size_t i = 1; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i;
        uris.emplace_back (uri);
        return (LV2_URID) (uris.size() - 1);
    }

    const char* uri (LV2_URID urid) const { return urid < uris.size() ? uris[urid].c_str() : nullptr; }
};

// One instance with every port connected, run block by block.
class Instance
{
public:
    // The forge and the options must be filled before instantiation, because the feature list
    // hands the plug-in pointers to them. When instantiation fails the constructor stops with a
    // null `instance` and no port connected, so callers ask isValid() before the first run().
    Instance (LilvWorld* world, const LilvPlugin* pluginIn, UridMap& urids) : plugin (pluginIn), map (urids)
    {
        lv2_atom_forge_init (&forge, &map.map);
        // The option points at the member `maxBlock`, not at a local, so the value outlives this
        // constructor.
        options[0] = { LV2_OPTIONS_INSTANCE,   0,        map.id (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       map.id (LV2_ATOM__Int), &maxBlock };
        // The zeroed entry ends the option list.
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        instance = lilv_plugin_instantiate (plugin, rate, features);
        if (instance == nullptr)
            return;

        auto* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* input = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* enabledDesignation = lilv_new_uri (world, LV2_CORE__enabled);
        auto* latencyDesignation = lilv_new_uri (world, LV2_CORE__latency);

        const auto ports = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any address is handed out: the plug-in keeps `&controls[p]`, and a
        // later resize could move the floats away from under the connected ports.
        controls.resize (ports, 0.0f);
        std::vector<float> defaults (ports, 0.0f);
        // Only the defaults are asked for. A port without one comes back as NaN, which the loop
        // below turns into 0.
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        for (uint32_t p = 0; p < ports; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            const auto isInput = lilv_port_is_a (plugin, port, input);

            if (lilv_port_is_a (plugin, port, audio))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                // Adding a channel may move the vectors in `buffers`, but a moved vector keeps its
                // heap storage, so the sample addresses connected for earlier channels stay valid.
                buffers.emplace_back ((size_t) blockLength, 0.0f);
                lilv_instance_connect_port (instance, p, buffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                auto& buffer = isInput ? atomIn : atomOut;
                buffer.assign (atomCapacity / sizeof (uint64_t), 0);
                lilv_instance_connect_port (instance, p, buffer.data());
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
        }

        // Both designated ports are optional here: an index stays -1 when the plug-in has no such
        // port, and canBypass() reports it.
        if (const auto* port = lilv_plugin_get_port_by_designation (plugin, input, enabledDesignation))
            enabledPort = (int) lilv_port_get_index (plugin, port);
        if (const auto* port = lilv_plugin_get_port_by_designation (plugin, nullptr, latencyDesignation))
            latencyPort = (int) lilv_port_get_index (plugin, port);

        // The nodes served only the port lookups above; the early return comes before they are
        // created, so it has none to free.
        for (auto* node : { audio, control, atom, input, enabledDesignation, latencyDesignation })
            lilv_node_free (node);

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

    // An instance without an atom port in each direction counts as invalid too, since run() writes
    // to one buffer and reads the other unconditionally.
    bool isValid() const { return instance != nullptr && ! atomIn.empty() && ! atomOut.empty(); }
    LilvInstance* get() const { return instance; }

    // Must hold before setEnabled(), latency() or firstOutput() is used: they index with the port
    // numbers, or take the first channel, without a check of their own.
    bool canBypass() const { return enabledPort >= 0 && latencyPort >= 0 && ! audioIn.empty() && ! audioOut.empty(); }
    void setEnabled (bool enabled) { controls[(size_t) enabledPort] = enabled ? 1.0f : 0.0f; }
    // The plug-in writes this control during run(), so the value is meaningful only after at least
    // one block.
    int latency() const { return (int) controls[(size_t) latencyPort]; }
    std::vector<std::vector<float>>& inputs() { return audioIn; }
    const std::vector<float>& firstOutput() const { return audioOut.front(); }

    // Runs one block, first sending the host's patch:Set messages; afterwards `reported` holds
    // the last value the plug-in sent for each parameter URI.
    void run (const std::map<std::string, float>& set = {})
    {
        // Starts again at the head of the buffer, so the messages of the previous block are
        // overwritten and not sent twice.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [uri, value] : set)
        {
            LV2_Atom_Forge_Frame object;
            // Every message is stamped with frame 0, so the changes are due at the start of the
            // block.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map.id (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map.id (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map.id (uri.c_str()));
            lv2_atom_forge_key (&forge, map.id (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Each object is closed before the next event begins, and the sequence after the last
            // one: the forge adds what is written to the size of every frame still open.
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);

        // The output port's size tells the plug-in its capacity.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // No URI is ever given number 0, so clearing the type keeps the last block's sequence from
        // being read again if the plug-in writes nothing this time.
        out->atom.type = 0;
        // The size of an atom excludes its own header: 65536 - 8 = 65528 bytes are left for the
        // body.
        out->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));

        lilv_instance_run (instance, (uint32_t) blockLength);

        if (out->atom.type != map.id (LV2_ATOM__Sequence))
            return;

        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != map.id (LV2_ATOM__Object))
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != map.id (LV2_PATCH__Set))
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The final 0 ends the list of keys. A key the object lacks leaves its pointer null,
            // hence the null checks below.
            lv2_atom_object_get (object, map.id (LV2_PATCH__property), &property, map.id (LV2_PATCH__value), &value, 0);

            // The types are checked before the casts, so a value that is not a float is passed
            // over. When one block reports a parameter twice, the later event wins.
            if (property != nullptr && property->type == map.id (LV2_ATOM__URID) && value != nullptr
                && value->type == map.id (LV2_ATOM__Float))
                reported[map.uri (reinterpret_cast<const LV2_Atom_URID*> (property)->body)] =
                    reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    // Never cleared between blocks: a parameter reported once stays here even if later blocks do
    // not mention it.
    std::map<std::string, float> reported;

private:
    const LilvPlugin* plugin;
    UridMap& map;
    LV2_Atom_Forge forge {};
    int32_t maxBlock = blockLength;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &map.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &map.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null entry ends the list. These initialisers take the addresses of members, so an
    // Instance must not be copied or moved.
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audioIn, audioOut;
    int enabledPort = -1, latencyPort = -1;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit cells keep the atoms aligned
    std::vector<float> controls;
};

// Counts failed checks; main turns any count above zero into exit status 1.
int failures = 0;

// The largest jump between neighbouring samples in [from, to). Each sample is compared with the
// one before it, so a start of 0 is moved to 1; an end beyond the data is cut to its size, and an
// empty range gives 0.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (auto i = from > 0 ? from : 1; i < to && i < x.size(); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

// A held 240 Hz note through the host's bypass and back.
void checkHostBypass (Instance& instance)
{
    if (! instance.canBypass())
    {
        std::printf ("FAIL host bypass: no enabled or latency port\n");
        ++failures;
        return;
    }

    // Taken from the absolute sample number, so the sine runs on without a break across blocks.
    // One period is 48000 / 240 = 200 samples, and a clean sine moves by about 0.0157 at most per
    // sample.
    const auto note = [] (long i) { return 0.5f * (float) std::sin (2.0 * pi * 240.0 * (double) i / rate); };
    // In samples: bypass from 19200 (0.4 s) to 38400 (0.8 s), and the end at 57600 (1.2 s). Whole
    // blocks are used because the enabled port is set once per run.
    const long bypassAt = 75 * blockLength, resumeAt = 150 * blockLength, total = 225 * blockLength;
    std::vector<float> out;

    for (long start = 0; start < total; start += blockLength)
    {
        instance.setEnabled (start < bypassAt || start >= resumeAt);
        for (auto& channel : instance.inputs())
            for (int i = 0; i < blockLength; ++i)
                channel[(size_t) i] = note (start + i);
        instance.run();
        out.insert (out.end(), instance.firstOutput().begin(), instance.firstOutput().end());
    }

    const auto latency = instance.latency();
    float alignment = 0.0f;
    // The first 15 ms, 720 samples, are left out for the changeover, so the comparison starts at
    // sample 19920. From there output sample i must equal input sample i - latency.
    for (long i = bypassAt + (long) (0.015 * rate); i < resumeAt; ++i)
        alignment = std::max (alignment, std::abs (out[(size_t) i] - note (i - latency)));

    const auto window = (size_t) (0.015 * rate), steadyLength = (size_t) (0.1 * rate);
    float worst = 0.0f;
    for (const auto at : { (size_t) bypassAt, (size_t) resumeAt })
    {
        // The signal's ordinary slope, from either side of the switch but outside the changeover.
        // For the switch at 19200 that is samples 14400 to 18480 and 19920 to 24000; the steps
        // from 18480 to 19920 are then divided by it.
        const auto steady = std::max (largestStep (out, at - steadyLength, at - window),
                                      largestStep (out, at + window, at + steadyLength));
        worst = std::max (worst, largestStep (out, at - window, at + window) / steady);
    }

    // A ratio near 1 means the switch is no steeper than the signal itself; a click would raise
    // it.
    const auto ok = alignment <= 1e-5f && worst <= 1.5f;
    std::printf ("%s host bypass: latency %d, largest error against the input at the latency %g, step ratio %g\n",
                 ok ? "ok" : "FAIL", latency, (double) alignment, (double) worst);
    failures += ok ? 0 : 1;
}

// Looks up each expected id under its full URI, prefix first. A parameter that was never reported
// is a failure of its own, while reported parameters that are not expected are ignored.
void expectValues (const char* when, const std::map<std::string, float>& reported, const std::string& prefix,
                   const std::map<std::string, float>& expected)
{
    for (const auto& [id, value] : expected)
    {
        const auto found = reported.find (prefix + id);
        if (found == reported.end())
        {
            std::printf ("FAIL %s: the plug-in never reported %s\n", when, id.c_str());
            ++failures;
        }
        else if (std::abs (found->second - value) > 1e-4f)
        {
            std::printf ("FAIL %s: %s reported %g, expected %g\n", when, id.c_str(), (double) found->second, (double) value);
            ++failures;
        }
        else
        {
            std::printf ("ok %s: %s = %g\n", when, id.c_str(), (double) found->second);
        }
    }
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
    // lilv takes a bundle as a directory URI, which has to end in a slash.
    if (bundle.back() != '/')
        bundle += '/';
    const std::string uri = argv[2];
    // Parameter URIs are the plug-in's URI, a colon and the id, so drywet is reported under a name
    // ending in ":drywet".
    const auto prefix = uri + ":";

    auto* world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleUri);
    auto* pluginUri = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);

    if (plugin == nullptr)
    {
        std::printf ("FAIL: no plug-in %s in %s\n", uri.c_str(), bundle.c_str());
        return 1;
    }

    // Shared by both instances and by the saving and restoring of the state, so it is declared
    // outside their scopes and destroyed after them.
    UridMap urids;
    const std::map<std::string, float> defaults { { "pregain", 0.0f }, { "postgain", 0.0f }, { "drywet", 100.0f },
                                                  { "pbypass", 0.0f }, { "p0", 0.5f },       { "p1", 0.5f } };
    std::string saved;

    {
        // This scope ends before the second instance is made, so only the text in `saved` passes
        // from one to the other.
        Instance first (world, plugin, urids);
        if (! first.isValid())
        {
            std::printf ("FAIL: cannot instantiate %s\n", uri.c_str());
            return 1;
        }

        // Right after instantiation, before anything was changed.
        for (int block = 0; block < 4; ++block)
            first.run();
        expectValues ("after instantiation", first.reported, prefix, defaults);

        // The host moves three of them, then saves the state with the project.
        first.run ({ { prefix + "drywet", 42.0f }, { prefix + "p0", 0.7f }, { prefix + "p1", 0.8f } });
        for (int block = 0; block < 4; ++block)
            first.run();

        // No function for reading port values is passed, so the control ports stay out of the
        // state and it holds just what the plug-in itself saves.
        auto* state = lilv_state_new_from_instance (plugin, first.get(), &urids.map, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        auto* text = lilv_state_to_string (world, &urids.map, &urids.unmap, state, "urn:morrask:probe", nullptr);
        // Copied before lilv_free, because the text belongs to the caller and is released here.
        saved = text != nullptr ? text : "";
        lilv_free (text);
        lilv_state_free (state);
    }

    // Reopened: a fresh instance, the saved state restored before it runs.
    {
        Instance second (world, plugin, urids);
        auto* state = lilv_state_new_from_string (world, &urids.map, saved.c_str());
        if (! second.isValid() || state == nullptr)
        {
            std::printf ("FAIL: cannot restore the saved state\n");
            return 1;
        }

        // Done before the first run(), so whatever `reported` holds afterwards was sent after the
        // restore.
        lilv_state_restore (state, second.get(), nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);

        for (int block = 0; block < 4; ++block)
            second.run();

        // The three untouched parameters are still expected at their defaults, so a restore that
        // disturbs them fails as well.
        auto restored = defaults;
        restored["drywet"] = 42.0f;
        restored["p0"] = 0.7f;
        restored["p1"] = 0.8f;
        expectValues ("after a state restore", second.reported, prefix, restored);
        checkHostBypass (second);
    }

    // Both instances are gone by now; the world they came from has to be freed last.
    lilv_node_free (pluginUri);
    lilv_node_free (bundleUri);
    lilv_world_free (world);
    return failures == 0 ? 0 : 1;
}

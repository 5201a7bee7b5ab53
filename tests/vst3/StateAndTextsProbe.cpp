// Prints what a host keeps of the built VST3 plug-in, exactly: every parameter's name, default,
// texts across its range and the values those texts parse back to (as hexadecimal floats, every
// bit shown), and the saved state at the defaults and after a few settings. Builds for two
// architectures must print the same bytes (tools/test.sh compares them): a multiply-add fused on
// one of them moves a snapped value by an ulp, which a host then saves.
//
// usage: morrask_state_texts_probe BUNDLE

#include "tools/host/HostedPlugin.h"

#include <cstdio>

namespace
{
void printState (juce::AudioPluginInstance& plugin, const char* when)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    std::printf ("state %s: %zu bytes\n%s\n", when, state.getSize(),
                 juce::String::toHexString (state.getData(), (int) state.getSize(), 0).toRawUTF8());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: morrask_state_texts_probe BUNDLE\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    auto plugin = HostedPlugin::load (juce::File (juce::String (argv[1])), 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "morrask_state_texts_probe: %s\n", error.toRawUTF8());
        return 1;
    }

    constexpr int steps = 200;
    for (auto* parameter : plugin->getParameters())
    {
        std::printf ("parameter %s: default %a, value %a \"%s\"\n", parameter->getName (100).toRawUTF8(),
                     (double) parameter->getDefaultValue(), (double) parameter->getValue(),
                     parameter->getCurrentValueAsText().toRawUTF8());
        for (int i = 0; i <= steps; ++i)
        {
            const auto value = (float) i / (float) steps;
            const auto text = parameter->getText (value, 100);
            std::printf ("  %a \"%s\" -> %a\n", (double) value, text.toRawUTF8(), (double) parameter->getValueForText (text));
        }
    }

    printState (*plugin, "at the defaults");
    const struct
    {
        const char* name;
        float value;
    } settings[] { { "Pre Gain", -3.7f }, { "Post Gain", 12.34f }, { "Dry/Wet", 37.5f }, { "Volume", 0.61f }, { "Fuzz", 0.83f } };
    for (const auto& setting : settings)
        if (! HostedPlugin::setParameter (*plugin, setting.name, setting.value))
        {
            std::fprintf (stderr, "morrask_state_texts_probe: no parameter %s\n", setting.name);
            return 1;
        }
    HostedPlugin::pumpMessages (50);
    printState (*plugin, "after settings");
    return 0;
}

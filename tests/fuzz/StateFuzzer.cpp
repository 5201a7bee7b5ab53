// libFuzzer target: arbitrary bytes as a saved state. Whatever arrives, loading must not crash or
// hang, every parameter must stay a legal value of its range, and the plug-in must still process
// audio and save a state that loads back to the same values.

#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

// One instance for the whole run, never destroyed: static destructors run in no useful order at
// exit, and JUCE must outlive the processor.
DirtHornAudioProcessor& processor()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = []
    {
        auto* p = new DirtHornAudioProcessor();
        p->prepareToPlay (48000.0, 64);
        return p;
    }();
    juce::ignoreUnused (juce);
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& plugin = processor();
    plugin.setStateInformation (data, (int) std::min<std::size_t> (size, 1 << 20));

    for (auto* p : plugin.getParameters())
    {
        auto* parameter = dynamic_cast<FlexyParameter*> (p);
        check (parameter != nullptr, "a parameter of another class");
        const auto value = parameter->get();
        check (std::isfinite (value), "a parameter value that is not finite");
        check (value >= parameter->range.start && value <= parameter->range.end, "a parameter value out of range");
        check (std::abs (parameter->range.snapToLegalValue (value) - value) < 1.0e-4f, "a parameter value off the 0.01 grid");
    }

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.3f), buffer.setSample (1, i, -0.3f);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
        check (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)), "audio that is not finite");

    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    std::vector<float> before;
    for (auto* p : plugin.getParameters())
        before.push_back (p->getValue());
    plugin.setStateInformation (saved.getData(), (int) saved.getSize());
    for (size_t i = 0; i < before.size(); ++i)
        check (plugin.getParameters()[(int) i]->getValue() == before[i], "a saved state that does not load back");

    return 0;
}

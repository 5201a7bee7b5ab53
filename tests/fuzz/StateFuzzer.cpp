// libFuzzer target: arbitrary bytes as a saved state. Whatever arrives, loading must not crash or
// hang, every parameter must stay a legal value of its range, and the plug-in must still process
// audio and save a state that loads back to the same values.

#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

DirtHornAudioProcessor& processor()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static DirtHornAudioProcessor instance;
    static const bool prepared = [] { instance.prepareToPlay (48000.0, 64); return true; }();
    juce::ignoreUnused (prepared);
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& plugin = processor();
    plugin.setStateInformation (data, (int) std::min<std::size_t> (size, 1 << 20));

    for (auto* p : plugin.getParameters())
    {
        auto* parameter = dynamic_cast<FlexyParameter*> (p);
        check (parameter != nullptr);
        const auto value = parameter->get();
        check (std::isfinite (value));
        check (value >= parameter->range.start && value <= parameter->range.end);
        check (std::abs (parameter->range.snapToLegalValue (value) - value) < 1.0e-4f);   // on the 0.01 grid
    }

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.3f), buffer.setSample (1, i, -0.3f);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
        check (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));

    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    std::vector<float> before;
    for (auto* p : plugin.getParameters())
        before.push_back (p->getValue());
    plugin.setStateInformation (saved.getData(), (int) saved.getSize());
    for (size_t i = 0; i < before.size(); ++i)
        check (plugin.getParameters()[(int) i]->getValue() == before[i]);

    return 0;
}

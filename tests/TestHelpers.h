#pragma once

// Helpers that several test files share: parameters set as a host sets them, a test signal, and
// state blocks around chosen XML text.

#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "processor/StateFormat.h"

#include <cmath>
#include <string>

namespace TestHelpers
{
inline FlexyParameter& parameter (DirtHornAudioProcessor& p, const char* id)
{
    return *dynamic_cast<FlexyParameter*> (p.parameters.getParameter (id));
}

// A change in the parameter's own units, delivered as host automation delivers it.
inline void set (DirtHornAudioProcessor& p, const char* id, float value)
{
    auto& target = parameter (p, id);
    target.setValueNotifyingHost (target.convertTo0to1 (value));
}

// A smooth signal, a different phase on each channel; offset continues it from an earlier block.
inline juce::AudioBuffer<float> testSignal (int channels, int samples, int offset = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.4f * std::sin (0.031f * (float) (i + offset) + (float) c));
    return buffer;
}

// A state block around the given bytes, taken as they are.
inline juce::MemoryBlock blockWithXml (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) StateFormat::blockMagic);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}
} // namespace TestHelpers

#pragma once

#include "engine/GruModel.h"
#include "engine/LinearConverter.h"
#include "engine/SampleRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

class FlexyParameter;

// The pedal: every sample is scaled by the Volume knob's input level and run, with the Fuzz knob,
// through one step of the network. The network was trained at 44100 Hz; at host rates of 48 kHz
// and above each channel is carried to that rate and back by linear interpolation, which delays
// the output by the latency that prepare() returns.
class FuzzEngine
{
public:
    static constexpr double modelRate = 44100.0;
    static constexpr double conversionThreshold = 48000.0;
    static constexpr int maxChannels = 2;

    // Finds "p0" (Volume), "p1" (Fuzz) and "pbypass" in the tree, names them for the host, resets
    // them and loads the network weights into both channels' models.
    explicit FuzzEngine (juce::AudioProcessorValueTreeState& parameters);

    // Returns the latency in host samples: the exact delay from input to output.
    int prepare (double sampleRate, int maximumBlockSize);

    // Rewrites the first numChannels channels of the buffer in place. With the pedal off the
    // network and its state rest and the input passes through, delayed by the same latency so
    // that the host's alignment and the dry/wet mix stay right.
    void process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    bool isDirectMode() const noexcept { return directMode; }

    // The latency that prepare() reports at this host rate.
    static constexpr int latencyFor (double sampleRate) noexcept
    {
        if (! (sampleRate >= conversionThreshold))
            return 0;

        // The return conversion is written (int) (2 x rate / 44100) samples late, and the input
        // ring starts with two zeros.
        return (int) (2.0 * sampleRate / 44100.0) + 2;
    }

private:
    friend class FuzzEngineTestAccess;

    float stepSample (int channel, float x) noexcept;

    template <typename SampleStep>
    void processWith (juce::AudioBuffer<float>& buffer, int numChannels, SampleStep&& step) noexcept;

    template <typename SampleStep>
    void processConverted (int channel, float* samples, int numSamples, SampleStep& step) noexcept;

    const float knobStep = 5.0f / 44100.0f;   // Fuzz slew per processed sample; Volume slews 50 times faster
    const double latencyRate = 44100.0;
    bool directMode = true;
    int chunkSize = 1;

    std::array<SampleRing, maxChannels> inputRings, modelRings;
    std::array<SampleRing, maxChannels> bypassDelays;   // the latest input, for the pedal-off path
    int latencySamples = 0;
    std::array<LinearConverter, maxChannels> toModelRate, toHostRate;
    std::array<std::int64_t, maxChannels> processedCount {};
    std::array<int, maxChannels> outputSkip {};
    std::array<std::int64_t, maxChannels> pushedCount {};

    FlexyParameter* volumeParameter = nullptr;
    FlexyParameter* fuzzParameter = nullptr;
    FlexyParameter* bypassParameter = nullptr;

    std::array<GruModel, maxChannels> models;
    std::array<float, maxChannels> fuzzSmoothed {}, volumeSmoothed {};

    // The input level for the last smoothed Volume value, so the power function runs only while
    // the knob moves.
    std::array<float, maxChannels> levelVolume {}, levelGain {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FuzzEngine)
};

template <typename SampleStep>
void FuzzEngine::processWith (juce::AudioBuffer<float>& buffer, int numChannels, SampleStep&& step) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        if (directMode)
        {
            for (int i = 0; i < numSamples; ++i)
                samples[i] = step (c, samples[i]);

            continue;
        }

        // The rings hold a few blocks of the prepared size; longer blocks go through in pieces.
        for (int start = 0; start < numSamples; start += chunkSize)
            processConverted (c, samples + start, juce::jmin (chunkSize, numSamples - start), step);
    }
}

template <typename SampleStep>
void FuzzEngine::processConverted (int c, float* samples, int numSamples, SampleStep& step) noexcept
{
    auto& inputRing = inputRings[(size_t) c];
    auto& modelRing = modelRings[(size_t) c];

    for (int i = 0; i < numSamples; ++i)
        inputRing.push (samples[i]);

    pushedCount[(size_t) c] += numSamples;

    toModelRate[(size_t) c].convertInto ((std::uint64_t) pushedCount[(size_t) c], inputRing, modelRing);

    for (auto& processed = processedCount[(size_t) c]; processed < modelRing.getCount(); ++processed)
    {
        auto& sample = modelRing.at (processed);
        sample = step (c, sample);
    }

    // Output that would come from before the first input sample is silence.
    const auto lead = juce::jmin (outputSkip[(size_t) c], numSamples);
    std::fill (samples, samples + lead, 0.0f);
    outputSkip[(size_t) c] -= lead;

    const auto written = toHostRate[(size_t) c].convertOut ((std::uint64_t) modelRing.getCount(),
                                                            numSamples - lead, modelRing, samples + lead);
    juce::ignoreUnused (written);
    jassert (written == numSamples - lead);
}

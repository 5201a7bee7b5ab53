#include "engine/FuzzEngine.h"

#include "processor/FlexyParameter.h"

#include <BinaryData.h>

#include <cmath>

FuzzEngine::FuzzEngine (juce::AudioProcessorValueTreeState& parameters)
{
    volumeParameter = FlexyParameter::find (parameters, "p0");
    fuzzParameter = FlexyParameter::find (parameters, "p1");
    bypassParameter = FlexyParameter::find (parameters, "pbypass");

    volumeParameter->displayName = "Volume";
    fuzzParameter->displayName = "Fuzz";
    bypassParameter->displayName = "BypassOff";

    volumeParameter->setValueNotifyingHost (0.5f);
    fuzzParameter->setValueNotifyingHost (0.5f);
    bypassParameter->setValueNotifyingHost (0.0f);

    juce::MemoryBlock weights;
    juce::MemoryInputStream (BinaryData::grimbox_gru32_2_bin, (size_t) BinaryData::grimbox_gru32_2_binSize, false)
        .readIntoMemoryBlock (weights);

    for (auto& model : models)
        model.loadWeights (weights.getData(), weights.getSize());
}

int FuzzEngine::prepare (double sampleRate, int maximumBlockSize)
{
    int latency = 0;

    if (sampleRate >= conversionThreshold)
    {
        const auto outputDelay = (int) (2.0 * sampleRate / latencyRate);

        // Three blocks, plus room for the converters' look-back at the highest rates with tiny
        // blocks.
        chunkSize = juce::jmax (1, maximumBlockSize);
        const auto capacity = 3 * chunkSize + 32;

        for (size_t c = 0; c < (size_t) maxChannels; ++c)
        {
            inputRings[c].allocate (capacity);
            inputRings[c].push (0.0f);
            inputRings[c].push (0.0f);
            modelRings[c].allocate (capacity);
            bypassDelays[c].allocate (outputDelay + 3);
            toModelRate[c].reset (sampleRate / modelRate);
            toHostRate[c].reset (modelRate / sampleRate);
            outputSkip[c] = outputDelay;
            processedCount[c] = 0;
            pushedCount[c] = 0;
        }

        directMode = false;
        latency = outputDelay + 2;
    }
    else
    {
        directMode = true;
    }

    latencySamples = latency;

    for (size_t c = 0; c < (size_t) maxChannels; ++c)
    {
        models[c].resetState();
        fuzzSmoothed[c] = fuzzParameter->get();
        volumeSmoothed[c] = volumeParameter->get();
        levelVolume[c] = std::numeric_limits<float>::quiet_NaN();
        levelGain[c] = 0.0f;
    }

    return latency;
}

void FuzzEngine::process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const auto pedalOn = bypassParameter->get() < 0.5f;   // NaN counts as off

    if (latencySamples > 0)
    {
        // The pass-through delay always hears the input, so switching the pedal off plays the
        // right samples at once.
        for (int c = 0; c < juce::jmin (numChannels, maxChannels, buffer.getNumChannels()); ++c)
        {
            auto& delay = bypassDelays[(size_t) c];
            auto* samples = buffer.getWritePointer (c);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                delay.push (samples[i]);
                if (! pedalOn)
                    samples[i] = delay.readBack (latencySamples + 1);
            }
        }
    }

    if (pedalOn)
        processWith (buffer, numChannels, [this] (int c, float x) { return stepSample (c, x); });
}

float FuzzEngine::stepSample (int c, float x) noexcept
{
    const auto slew = [] (float current, float target, float maxStep)
    {
        if (current > target + maxStep)
            return current - maxStep;
        if (target - maxStep > current)
            return current + maxStep;
        return target;
    };

    const auto v = slew (volumeSmoothed[(size_t) c], volumeParameter->get(), knobStep * 50.0f);
    volumeSmoothed[(size_t) c] = v;

    if (v != levelVolume[(size_t) c])
    {
        const auto decibels = v * 48.0f - 48.0f;
        levelGain[(size_t) c] = decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
        levelVolume[(size_t) c] = v;
    }

    x *= levelGain[(size_t) c];

    // A NaN or infinity from upstream would stay in the hidden state for good; play it as silence.
    if (! std::isfinite (x))
        x = 0.0f;

    const auto f = slew (fuzzSmoothed[(size_t) c], fuzzParameter->get(), knobStep);
    fuzzSmoothed[(size_t) c] = f;

    const float input[GruModel::numInputs] { x, f };
    return models[(size_t) c].forward (input);
}

/*
 * Keeps the unprocessed input in one ring per channel and mixes it, delayed, over the processed
 * audio. After prepare has sized the rings, each piece passes through capture, before processing
 * overwrites it, and then render. The rings fill even while nothing is bypassed, so a bypass has
 * delayed input at hand from its first sample.
 */
#include "processor/HostBypass.h"

#include "engine/FuzzEngine.h"

void HostBypass::prepare (double sampleRate, int maximumBlockSize, int maximumLatency, int latency, bool bypassed)
{
    for (auto& ring : inputs)
        ring.allocate (maximumLatency + juce::jmax (1, maximumBlockSize) + 1);

    // The footswitch's fade time.
    fadeStep = (float) (1.0
                        / juce::jmax (1.0, FuzzEngine::switchFadeSeconds * (sampleRate > 0.0 ? sampleRate : FuzzEngine::modelRate)));
    mix = bypassed ? 1.0f : 0.0f;
    delay = previousDelay = latency;
    delayMix = 1.0f;
}

void HostBypass::capture (const juce::AudioBuffer<float>& piece, int numChannels) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels, piece.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = piece.getReadPointer (c);
        for (int i = 0; i < piece.getNumSamples(); ++i)
            inputs[(size_t) c].push (samples[i]);
    }
}

void HostBypass::render (juce::AudioBuffer<float>& piece, int numChannels, bool bypassed, int latency) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels, piece.getNumChannels());
    const auto n = piece.getNumSamples();

    if (latency != delay)
    {
        previousDelay = delay;
        delay = latency;
        delayMix = 0.0f;
    }

    // Processed signal only: nothing of ours is heard, and a delay change needs no fade.
    if (mix == 0.0f && ! bypassed)
    {
        // Ends a running delay fade at once, so that a later bypass starts on the current delay
        // alone.
        delayMix = 1.0f;
        return;
    }

    // Sample i of this piece, `late` samples ago, is readBack (late + n - i).
    auto m = mix, d = delayMix;

    for (int i = 0; i < n; ++i)
    {
        m = bypassed ? juce::jmin (1.0f, m + fadeStep) : juce::jmax (0.0f, m - fadeStep);
        d = juce::jmin (1.0f, d + fadeStep);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto& ring = inputs[(size_t) c];
            // With n = 4 and no delay, i = 3 reads back 1, the sample captured last.
            auto input = ring.readBack (delay + n - i);

            if (d < 1.0f)
                input = d * input + (1.0f - d) * ring.readBack (previousDelay + n - i);

            auto& out = piece.getWritePointer (c)[i];
            // At full bypass the processed sample is left out altogether: 0 times an infinity or
            // NaN would still be NaN.
            out = m == 1.0f ? input : m * input + (1.0f - m) * out;
        }
    }

    mix = m;
    delayMix = d;
}

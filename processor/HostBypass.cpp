/*
 * Keeps a copy of each block's input and afterwards mixes it, late by the given latency, into the
 * processed signal. capture() must run before the processing overwrites the block, and render()
 * after it on the same block. Two ramps set the mix: one between the processed signal and the
 * delayed input, one between the old delay and the new.
 */
#include "processor/HostBypass.h"

#include "engine/SwitchFade.h"

void HostBypass::prepare (double sampleRate, int maximumBlockSize, int maximumLatency, int latency, bool bypassed)
{
    // render() reads once the whole block is in, so its first sample reaches furthest back:
    // latency 100 and block 64 need 163 earlier samples, within the 165 reserved.
    input.prepare (sampleRate, maximumLatency + juce::jmax (1, maximumBlockSize) + 1, bypassed ? 1.0f : 0.0f);
    delay = previousDelay = latency;
    delayChange = { 1.0f, SwitchFade::incrementPerSample (sampleRate) };
}

void HostBypass::capture (const juce::AudioBuffer<float>& piece, int numChannels) noexcept
{
    numChannels = juce::jmin (numChannels, EngineLimits::maxChannels, piece.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
        input.push (c, piece.getReadPointer (c), piece.getNumSamples());
}

void HostBypass::render (juce::AudioBuffer<float>& piece, int numChannels, bool bypassed, int latency) noexcept
{
    numChannels = juce::jmin (numChannels, EngineLimits::maxChannels, piece.getNumChannels());
    const auto n = piece.getNumSamples();

    if (latency != delay)
    {
        previousDelay = delay;
        delay = latency;
        delayChange.share = 0.0f;
    }

    // Processed signal only: nothing of ours is heard, and a delay change needs no fade.
    if (input.fade.isAt (0.0f) && ! bypassed)
    {
        // Ends a pending delay fade, so that a later bypass starts on the current delay alone.
        delayChange.share = 1.0f;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto inputShare = input.fade.advance (bypassed);
        const auto delayShare = delayChange.advance (true);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto late = DelayedInputFade::Ramp::blend (delayShare, input.read (c, delay, i, n),
                                                             input.read (c, previousDelay, i, n));
            auto& out = piece.getWritePointer (c)[i];
            out = DelayedInputFade::Ramp::blend (inputShare, late, out);
        }
    }
}

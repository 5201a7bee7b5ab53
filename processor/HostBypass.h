#pragma once

#include "engine/DelayedInputFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What the host hears while it bypasses the plug-in (the VST3 wrapper's own Bypass, the LV2
// "enabled" port): the input, late by the latency the plug-in reports, so that the host's delay
// compensation keeps the track in time. Going into and out of bypass crossfades with the
// processed signal as the footswitch does; a latency change while bypassed (a quality switch)
// crossfades from the old delay to the new one instead of jumping.
class HostBypass
{
public:
    // Not for the audio thread: room for the longest latency and block, faded fully to the
    // processed signal or to the bypass.
    void prepare (double sampleRate, int maximumBlockSize, int maximumLatency, int latency, bool bypassed);

    // Before processing a piece of at most the prepared block size: keeps its input.
    void capture (const juce::AudioBuffer<float>& piece, int numChannels) noexcept;

    // After processing the same piece: it becomes the processed signal, the input delayed by
    // `latency`, or a fade between them.
    void render (juce::AudioBuffer<float>& piece, int numChannels, bool bypassed, int latency) noexcept;

private:
    // Its fade's share is the delayed input's: 0 processed, 1 bypassed.
    DelayedInputFade input;

    int delay = 0;
    int previousDelay = 0;
    DelayedInputFade::Ramp delayChange; // share: `delay` against `previousDelay`
};

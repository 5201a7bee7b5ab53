#pragma once

#include "engine/EngineLimits.h"
#include "engine/SampleRing.h"

#include <algorithm>
#include <array>
#include <cstdint>

// The latest input of each channel, to be played late by a latency, and the linear crossfade
// between it and another signal: what the footswitch (in the engine) and the host's bypass (in the
// processor) play, so that the track stays in time while the pedal is not heard.
class DelayedInputFade
{
public:
    // A fade between two signals a and b: `share` is how much of a is heard (1: a alone).
    struct Ramp
    {
        float share = 1.0f;
        float increment = 1.0f; // per sample (SwitchFade::incrementPerSample)

        // One sample further towards a alone or b alone; returns the new share.
        float advance (bool towardsA) noexcept
        {
            share = towardsA ? std::min (1.0f, share + increment) : std::max (0.0f, share - increment);
            return share;
        }

        bool isAt (float end) const noexcept { return share == end; }

        // a exactly once the fade has reached it, so a finished fade leaves a bit for bit.
        static float blend (float share, float a, float b) noexcept { return share == 1.0f ? a : share * a + (1.0f - share) * b; }
    };

    // Not for the audio thread: room for the longest latency and a piece, a fade at this rate,
    // starting at `share`.
    void prepare (double sampleRate, int capacity, float share);

    // Keeps a piece of channel c's input, before it is processed.
    void push (int c, const float* samples, int numSamples) noexcept
    {
        auto& ring = inputs[(std::size_t) c];
        for (int i = 0; i < numSamples; ++i)
            ring.push (samples[i]);
    }

    // Sample i of the piece of numSamples pushed last, `latency` samples late.
    float read (int c, int latency, int i, int numSamples) const noexcept
    {
        return inputs[(std::size_t) c].readBack ((std::int64_t) latency + numSamples - i);
    }

    Ramp fade;

private:
    std::array<SampleRing, EngineLimits::maxChannels> inputs;
};

#pragma once

#include <algorithm>

// The footswitch's crossfade time, which the host's bypass and a delay change share: long enough
// that switching in a held note does not click, short enough to feel immediate.
namespace SwitchFade
{
inline constexpr double seconds = 0.01;

// The rate a fade is timed at when prepared without one.
inline constexpr double rateWithoutHost = 44100.0;

// The fade's change per sample at this rate (the whole fade when it would last under a sample).
inline float incrementPerSample (double sampleRate) noexcept
{
    return (float) (1.0 / std::max (1.0, seconds * (sampleRate > 0.0 ? sampleRate : rateWithoutHost)));
}
} // namespace SwitchFade

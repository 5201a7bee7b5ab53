#pragma once

#include <cmath>

// Block handling that the processor and the engine share.
namespace SampleBlocks
{
// A NaN or infinity from upstream would stick in delay lines and the network's hidden state for
// good; it is played as silence instead.
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

inline void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = finiteOrSilence (samples[i]);
}

// Hosts sometimes send more than they announced, and buffers are sized for the announced block:
// calls piece (start, length) over consecutive pieces of at most maxLength samples.
template <typename Piece>
void forEachPiece (int numSamples, int maxLength, Piece&& piece) noexcept
{
    for (int start = 0; start < numSamples; start += maxLength)
        piece (start, numSamples - start < maxLength ? numSamples - start : maxLength);
}
} // namespace SampleBlocks

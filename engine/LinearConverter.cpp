/*
 * Walks a fractional read position through a ring, blending the two samples around it; the
 * position persists, so the next call resumes there.
 */
#include "engine/LinearConverter.h"

#include <cmath>

float LinearConverter::interpolate (const SampleRing& source, double p) noexcept
{
    const auto c = (std::int64_t) std::ceil (p);
    const auto f = (std::int64_t) std::floor (p);
    // Weight of the floor sample: p = 2.25 gives 0.75, so 0.25 of sample 3 plus 0.75 of sample 2.
    const auto frac = (double) c - p;

    const auto sampleCeil = (double) source.read (c);
    const auto sampleFloor = (double) source.read (f);

    return (float) (sampleCeil * (1.0 - frac) + sampleFloor * frac);
}

std::int64_t LinearConverter::convertInto (std::uint64_t limit, const SampleRing& source, SampleRing& destination) noexcept
{
    const auto end = (double) limit;
    std::int64_t count = 0;

    // With limit 5, position 4.0 is ready but 4.2 must wait for sample 5.
    while (std::ceil (position) < end)
    {
        destination.push (interpolate (source, position));
        ++produced;
        ++count;
        position = increment + position;
    }

    return count;
}

int LinearConverter::convertOut (std::uint64_t limit, int maxCount, const SampleRing& source, float* destination) noexcept
{
    const auto end = (double) limit;
    int i = 0;

    while (i < maxCount && std::ceil (position) < end)
    {
        destination[i++] = interpolate (source, position);
        position = position + increment;
    }

    return i;
}

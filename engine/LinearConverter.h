#pragma once

#include "engine/SampleRing.h"

#include <cstdint>

// Reads a SampleRing by linear interpolation at positions that advance by a fixed increment (source
// rate / destination rate). Positions are sample numbers of the source ring, so interpolation
// runs on seamlessly from one call to the next.
//
// Both conversions produce a value only once every sample it needs is in the source ring (the
// position's ceiling is below `limit`), so a call may produce nothing when too little input has
// arrived; the remaining values come with the next call.
class LinearConverter
{
public:
    void reset (double newIncrement) noexcept
    {
        position = 0.0;
        increment = newIncrement;
        produced = 0;
    }

    // Appends to destination every value whose position lies below limit; returns how many.
    std::int64_t convertInto (std::uint64_t limit, const SampleRing& source, SampleRing& destination) noexcept;

    // Writes at most maxCount values whose positions lie below limit to destination; returns how many.
    int convertOut (std::uint64_t limit, int maxCount, const SampleRing& source, float* destination) noexcept;

    static float interpolate (const SampleRing& source, double position) noexcept;

    std::int64_t getProduced() const noexcept { return produced; }

private:
    double position = 0.0;
    double increment = 1.0;
    std::int64_t produced = 0;
};

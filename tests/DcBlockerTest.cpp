#include "engine/DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Gain of a steady sine after the filter has settled, by the peak of its last second.
double sineGain (double rate, double hz)
{
    DcBlocker blocker;
    blocker.prepare (rate);
    const auto n = (int) (3.0 * rate);
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto y = blocker.process ((float) std::sin (2.0 * pi * hz * i / rate));
        if (i > n - (int) rate)
            peak = std::max (peak, (double) std::abs (y));
    }
    return peak;
}
} // namespace

TEST (DcBlocker, RemovesDcAndLeavesTheGuitarBandAtEveryRate)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        // An offset is gone within half a second, to well below what the networks drift by.
        DcBlocker blocker;
        blocker.prepare (rate);
        float y = 0.0f;
        for (int i = 0; i < (int) (0.5 * rate); ++i)
            y = blocker.process (0.01f);
        EXPECT_LT (std::abs (y), 1e-5f) << rate;

        EXPECT_NEAR (20.0 * std::log10 (sineGain (rate, DcBlocker::cornerHz)), -3.01, 0.05) << rate;
        EXPECT_NEAR (20.0 * std::log10 (sineGain (rate, 82.0)), 0.0, 0.002) << rate;
        EXPECT_NEAR (20.0 * std::log10 (sineGain (rate, 1000.0)), 0.0, 0.001) << rate;
    }
}

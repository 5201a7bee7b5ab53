/*
 * Derives the high-pass coefficients for one sample rate; until prepare runs, the defaults pass
 * input through unchanged.
 */
#include "engine/DcBlocker.h"

#include <cmath>

void DcBlocker::prepare (double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const auto k = std::tan (pi * cornerHz / sampleRate);
    const auto q = 1.0 / std::sqrt (2.0);
    const auto norm = 1.0 / (1.0 + k / q + k * k);
    b0 = norm;
    // b0 + b1 + b2 is zero, which removes DC.
    b1 = -2.0 * norm;
    b2 = norm;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - k / q + k * k) * norm;
    reset();
}

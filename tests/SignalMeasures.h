#pragma once

// Measures of rendered signals that several test files share; no JUCE, so the host tests (which
// link their own build of it) can use them too.

#include <algorithm>
#include <cmath>
#include <vector>

namespace SignalMeasures
{
// The largest step between neighbouring samples of x in [from, to), clipped to x: what a click
// looks like in a held note.
inline float largestStep (const std::vector<float>& x, long from, long to)
{
    float largest = 0.0f;
    for (auto i = std::max (1L, from); i < std::min (to, (long) x.size()); ++i)
        largest = std::max (largest, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return largest;
}

struct Drift
{
    double mean = 0.0; // over [from, end)
    double wander = 0.0; // the largest distance of the part below 5 Hz from that mean
};

// How far a signal's mean sits from zero and how far its slow part strays from that mean, from
// sample `from` on: the part below 5 Hz is taken by a 4th-order low-pass (two 2nd-order
// Butterworth sections) run from the signal's start, so that a note's fundamental leaves less
// than 1e-4 of itself in it.
inline Drift drift (const std::vector<float>& x, double rate, long from)
{
    constexpr double pi = 3.14159265358979323846;
    const auto k = std::tan (pi * 5.0 / rate), q = 1.0 / std::sqrt (2.0);
    const auto norm = 1.0 / (1.0 + k / q + k * k);
    const double b0 = k * k * norm, b1 = 2.0 * b0, a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
    std::vector<double> slow (x.begin(), x.end());
    for (int section = 0; section < 2; ++section)
    {
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : slow)
        {
            const auto y = b0 * v + s1;
            s1 = b1 * v - a1 * y + s2;
            s2 = b0 * v - a2 * y;
            v = y;
        }
    }
    Drift d;
    for (auto i = (size_t) from; i < x.size(); ++i)
        d.mean += x[i];
    d.mean /= (double) (x.size() - (size_t) from);
    for (auto i = (size_t) from; i < x.size(); ++i)
        d.wander = std::max (d.wander, std::abs (slow[i] - d.mean));
    return d;
}
} // namespace SignalMeasures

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
} // namespace SignalMeasures

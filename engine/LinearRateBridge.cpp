#include "engine/LinearRateBridge.h"

#include <algorithm>
#include <cassert>
#include <cmath>

bool LinearRateBridge::prepare (double hostRate, double modelRate, int maxBlockSize)
{
    latency = -1;

    if (! (modelRate > 0.0 && std::isfinite (hostRate) && hostRate >= modelRate && maxBlockSize >= 1))
        return false;

    // Three blocks, plus room for the converters' look-back at the highest rates with tiny blocks.
    const auto capacity = 3 * maxBlockSize + 32;
    inputRing.allocate (capacity);
    modelRing.allocate (capacity);

    toModelStep = hostRate / modelRate;
    toHostStep = modelRate / hostRate;
    latency = latencyFor (hostRate, modelRate);
    reset();
    return true;
}

void LinearRateBridge::reset() noexcept
{
    if (! isPrepared())
        return;

    inputRing.clear();
    for (int i = 0; i < inputRingLead; ++i)
        inputRing.push (0.0f);

    modelRing.clear();
    toModelRate.reset (toModelStep);
    toHostRate.reset (toHostStep);
    outputSkip = latency - inputRingLead;
    processedCount = 0;
    pushedCount = 0;
}

int LinearRateBridge::maxModelSamples (int n) const noexcept
{
    // Positions advance by toModelStep >= 1, so n more input samples complete at most
    // n / toModelStep + 1 of them; one more for rounding.
    return (int) std::ceil (n * toHostStep) + 2;
}

int LinearRateBridge::toModel (const float* in, int n, float* modelOut) noexcept
{
    for (int i = 0; i < n; ++i)
        inputRing.push (in[i]);

    pushedCount += n;
    toModelRate.convertInto ((std::uint64_t) pushedCount, inputRing, modelRing);

    const auto m = (int) (modelRing.getCount() - processedCount);
    for (int k = 0; k < m; ++k)
        modelOut[k] = modelRing.at (processedCount + k);

    return m;
}

void LinearRateBridge::fromModel (const float* modelIn, int m, float* out, int n) noexcept
{
    // The return conversion interpolates the network's output, so it goes back in place.
    for (int k = 0; k < m; ++k)
        modelRing.at (processedCount + k) = modelIn[k];

    processedCount += m;

    // Output that would come from before the first input sample is silence.
    const auto lead = std::min (outputSkip, n);
    std::fill (out, out + lead, 0.0f);
    outputSkip -= lead;

    [[maybe_unused]] const auto written = toHostRate.convertOut ((std::uint64_t) modelRing.getCount(), n - lead, modelRing,
                                                                 out + lead);
    assert (written == n - lead);
}

#include "engine/SincRateBridge.h"

#include "engine/EngineLimits.h"
#include "engine/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double minRate = 8000.0;

// Above this many phases (a rate pair with a large reduced ratio) the table keeps a fixed number
// of phases and interpolates between neighbouring rows; the usual rate pairs (384 kHz: 1280
// phases) stay exact.
constexpr std::int64_t maxExactPhases = 2048;
constexpr int interpolatedPhases = 1024;

std::int64_t nextPowerOfTwo (std::int64_t n)
{
    std::int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Kaiser's estimates for a windowed-sinc low-pass with the given attenuation: the window's beta
// and the half-length, in samples of the lower rate, for a transition band from passbandEdge to
// Nyquist.
double kaiserBeta (double db)
{
    return 0.1102 * (db - 8.7);
}

double halfLengthAtLowerRate (double edge, double db)
{
    const double transition = (1.0 - edge) * 0.5; // cycles per lower-rate sample
    return (db - 7.95) / (2.285 * 2.0 * 3.14159265358979323846 * transition) * 0.5;
}
} // namespace

void SincRateBridge::Stage::design (int inputRate, int outputRate, int maxInputBlock, bool straddleNyquist)
{
    const auto g = std::gcd ((std::int64_t) inputRate, (std::int64_t) outputRate);
    increment = inputRate / g;
    div = outputRate / g;
    incrementWhole = increment / div;
    incrementRest = increment % div;
    interpolated = div > maxExactPhases;
    phases = interpolated ? interpolatedPhases : (int) div;

    // The kernel lives in seconds: cutoff halfway between the passband edge and the lower rate's
    // Nyquist frequency, window half-length set by the lower rate. Raising the rate back to the
    // host's may instead centre the transition on that Nyquist frequency: the passband then
    // reaches closer to it, and what images remain lie above it, in the host's band beyond
    // 22 kHz, where nothing is heard.
    const double lower = std::min (inputRate, outputRate);
    const double cutoff = (straddleNyquist ? 1.0 : 0.5 * (SincRateBridge::passbandEdge + 1.0)) * 0.5 * lower;
    const double halfWidth = halfLengthAtLowerRate (SincRateBridge::passbandEdge, SincRateBridge::stopbandDb) / lower;
    const double beta = kaiserBeta (SincRateBridge::stopbandDb);
    const double widthInInputs = halfWidth * inputRate;

    halfTaps = (int) std::ceil (widthInInputs);
    taps = (2 * halfTaps + 15) / 16 * 16; // whole vectors at every level; the extra leading taps are zeros
    dot = SimdDispatch::firDot (SimdDispatch::chosen());

    table.assign ((std::size_t) (phases + 1) * (std::size_t) taps, 0.0f);
    const double i0Beta = besselI0 (beta);
    std::vector<double> row ((std::size_t) taps);

    for (int r = 0; r <= phases; ++r)
    {
        const double phase = (double) r / phases;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            // Distance in input samples from the output's position to this tap's input.
            const double d = phase - halfTaps + taps - 1 - k;
            const double u = d / widthInInputs;
            double value = 0.0;

            if (std::abs (u) < 1.0)
            {
                const double x = 2.0 * cutoff * d / inputRate;
                const double sinc = x == 0.0 ? 1.0 : std::sin (3.14159265358979323846 * x) / (3.14159265358979323846 * x);
                value = sinc * besselI0 (beta * std::sqrt (1.0 - u * u)) / i0Beta;
            }

            row[(std::size_t) k] = value;
            sum += value;
        }

        // Unity gain at DC for every phase, so a constant stays exactly constant.
        for (int k = 0; k < taps; ++k)
            table[(std::size_t) r * (std::size_t) taps + (std::size_t) k] = (float) (row[(std::size_t) k] / sum);
    }

    const auto capacity = nextPowerOfTwo (taps + maxInputBlock + 1);
    ring.assign ((std::size_t) (2 * capacity), 0.0f);
    ringMask = capacity - 1;
    reset();
}

void SincRateBridge::Stage::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    received = 0;
    base = 0;
    remainder = 0;
}

std::int64_t SincRateBridge::Stage::outputsAfter (std::int64_t inputs) const noexcept
{
    // Output j is complete once input floor (j * increment / div) + halfTaps has arrived.
    const auto lastBase = inputs - halfTaps - 1;
    if (lastBase < 0)
        return 0;
    return ((lastBase + 1) * div + increment - 1) / increment;
}

template <typename Emit>
void SincRateBridge::Stage::process (const float* in, int n, Emit&& emit) noexcept
{
    const auto capacity = ringMask + 1;

    for (int i = 0; i < n; ++i)
    {
        const auto slot = received & ringMask;
        ring[(std::size_t) slot] = in[i];
        ring[(std::size_t) (slot + capacity)] = in[i];
        ++received;
    }

    while (base + halfTaps < received)
    {
        // Before the first input the ring still holds zeros, which is the silence assumed there.
        const auto first = base + halfTaps - taps + 1;
        const auto* window = ring.data() + (first & ringMask);
        float y;

        if (! interpolated)
        {
            y = dot (window, table.data() + remainder * taps, taps);
        }
        else
        {
            const double position = (double) remainder * phases / (double) div;
            const auto r = (std::int64_t) position;
            const auto a = (float) (position - (double) r);
            const float y0 = dot (window, table.data() + r * taps, taps);
            const float y1 = dot (window, table.data() + (r + 1) * taps, taps);
            y = y0 + a * (y1 - y0);
        }

        emit (y);

        // increment = incrementWhole * div + incrementRest; no division per output.
        base += incrementWhole;
        remainder += incrementRest;
        if (remainder >= div)
        {
            remainder -= div;
            ++base;
        }
    }
}

bool SincRateBridge::prepare (double hostRate, double modelRate, int maxBlockSize)
{
    latency = -1;

    const auto usable = [] (double rate) { return std::isfinite (rate) && rate >= minRate && rate <= EngineLimits::maxHostRate; };
    if (! usable (hostRate) || ! usable (modelRate) || maxBlockSize < 1)
        return false;

    hostRateHz = std::llround (hostRate);
    modelRateHz = std::llround (modelRate);
    maxBlock = maxBlockSize;

    down.design ((int) hostRateHz, (int) modelRateHz, maxBlock, hostRateHz > modelRateHz);
    up.design ((int) modelRateHz, (int) hostRateHz, maxModelSamples (maxBlock), hostRateHz > modelRateHz);

    // The output needs padding wherever the round trip has delivered fewer host samples than it
    // has received. That shortfall depends only on the count received, and repeats every
    // `period` host samples once both filters are full, so one pass over a period past the
    // start finds its largest value whatever the block sizes.
    const auto period = hostRateHz / std::gcd (hostRateHz, modelRateHz);
    const auto settled = down.halfTaps + 2 + (up.halfTaps + 2) * hostRateHz / modelRateHz + 2;
    std::int64_t shortfall = 0, lead = 0;

    for (std::int64_t received = 1; received <= settled + period; ++received)
    {
        const auto delivered = up.outputsAfter (down.outputsAfter (received));
        shortfall = std::max (shortfall, received - delivered);
        lead = std::max (lead, delivered - received);
    }

    fifo.assign ((std::size_t) nextPowerOfTwo (shortfall + lead + maxBlock + 1), 0.0f);
    fifoMask = (std::int64_t) fifo.size() - 1;
    latency = (int) shortfall;
    reset();
    return true;
}

void SincRateBridge::reset() noexcept
{
    down.reset();
    up.reset();
    std::fill (fifo.begin(), fifo.end(), 0.0f);
    fifoRead = 0;
    fifoWrite = std::max (latency, 0);
}

int SincRateBridge::maxModelSamples (int n) const noexcept
{
    return (int) (((std::int64_t) n * modelRateHz + hostRateHz - 1) / hostRateHz);
}

int SincRateBridge::toModel (const float* in, int n, float* modelOut) noexcept
{
    int m = 0;
    down.process (in, n, [&] (float y) { modelOut[m++] = y; });
    return m;
}

void SincRateBridge::fromModel (const float* modelIn, int m, float* out, int n) noexcept
{
    up.process (modelIn, m, [this] (float y) { fifo[(std::size_t) (fifoWrite++ & fifoMask)] = y; });

    // Only a caller that skipped a block's model samples can run the queue dry; it then gets
    // silence rather than stale samples.
    for (int i = 0; i < n; ++i)
        out[i] = fifoRead < fifoWrite ? fifo[(std::size_t) (fifoRead++ & fifoMask)] : 0.0f;
}

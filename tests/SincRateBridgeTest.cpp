#include "engine/SimdDispatch.h"
#include "engine/SincRateBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double standardModelRate = 44100.0;
constexpr int maxBlock = 512;
const double pi = std::acos (-1.0);

// Block sizes that mix single samples, odd sizes, the maximum and random lengths.
std::vector<int> mixedBlocks (int total, unsigned seed)
{
    std::mt19937 rng (seed);
    const int pattern[] = { 1, 37, maxBlock, 1, 1, 255, maxBlock };
    std::vector<int> sizes;
    for (int done = 0, i = 0; done < total; ++i)
    {
        const int n = std::min (i < 7 ? pattern[i] : (int) (rng() % maxBlock) + 1, total - done);
        sizes.push_back (n);
        done += n;
    }
    return sizes;
}

// The round trip with nothing in between, in place; returns each block's model sample count.
std::vector<int> roundTrip (SincRateBridge& bridge, std::vector<float>& signal, const std::vector<int>& blocks)
{
    std::vector<float> scratch ((std::size_t) bridge.maxModelSamples (maxBlock));
    std::vector<int> counts;
    int at = 0;
    for (int n : blocks)
    {
        float* io = signal.data() + at;
        const int m = bridge.toModel (io, n, scratch.data());
        EXPECT_LE (m, bridge.maxModelSamples (n));
        bridge.fromModel (scratch.data(), m, io, n);
        counts.push_back (m);
        at += n;
    }
    return counts;
}

std::vector<float> tone (double frequency, double rate, int length, double amplitude = 0.5)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / rate));
    return x;
}

// Least-squares fit of a sinusoid at `frequency` to y[from..to); returns its amplitude and the
// RMS of what the sinusoid leaves unexplained.
std::pair<double, double> fitTone (const std::vector<float>& y, int from, int to, double frequency, double rate)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = from; i < to; ++i)
    {
        const double s = std::sin (2.0 * pi * frequency * i / rate), c = std::cos (2.0 * pi * frequency * i / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[(std::size_t) i] * s;
        yc += y[(std::size_t) i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0;
    for (int i = from; i < to; ++i)
    {
        const double e = y[(std::size_t) i] - a * std::sin (2.0 * pi * frequency * i / rate)
                         - b * std::cos (2.0 * pi * frequency * i / rate);
        residual += e * e;
    }
    return { std::hypot (a, b), std::sqrt (residual / (to - from)) };
}

double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// RMS of y from `from` to its end, in dB against a sine of amplitude 0.5.
double levelDb (const std::vector<float>& y, int from)
{
    double energy = 0;
    for (std::size_t i = (std::size_t) from; i < y.size(); ++i)
        energy += (double) y[i] * y[i];
    return toDb (std::sqrt (energy / (double) (y.size() - (std::size_t) from)) / (0.5 / std::sqrt (2.0)));
}
} // namespace

TEST (SincRateBridge, RefusesRatesItCannotHandle)
{
    SincRateBridge bridge;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    for (double rate : { 0.0, -48000.0, 7999.0, 384001.0, nan, inf })
    {
        EXPECT_FALSE (bridge.prepare (rate, standardModelRate, maxBlock)) << rate;
        EXPECT_FALSE (bridge.isPrepared());
    }
    EXPECT_FALSE (bridge.prepare (48000.0, nan, maxBlock));
    EXPECT_FALSE (bridge.prepare (48000.0, standardModelRate, 0));

    for (double rate : { 8000.0, 384000.0 })
        EXPECT_TRUE (bridge.prepare (rate, standardModelRate, maxBlock)) << rate;
}

// Host rate, model rate: both networks' rates against the usual and the awkward host rates.
class SincRateBridgeAtRate : public ::testing::TestWithParam<std::tuple<double, double>>
{
protected:
    void SetUp() override { ASSERT_TRUE (bridge.prepare (hostRate, modelRate, maxBlock)); }

    const double hostRate = std::get<0> (GetParam());
    const double modelRate = std::get<1> (GetParam());
    SincRateBridge bridge;
};

// 47999 Hz has no small ratio to either model rate, so its filters interpolate between table rows.
INSTANTIATE_TEST_SUITE_P (Rates, SincRateBridgeAtRate,
                          ::testing::Combine (::testing::Values (8000.0, 22050.0, 32000.0, 44100.0, 47999.0, 48000.0, 88200.0,
                                                                 96000.0, 192000.0, 384000.0),
                                              ::testing::Values (44100.0, 88200.0)),
                          [] (const auto& info) {
    return std::to_string ((int) std::get<0> (info.param)) + "_to_" + std::to_string ((int) std::get<1> (info.param));
});

// The round trip is a linear-phase band-limited delay: a pulse comes back centred exactly
// getLatency() samples later, whatever the block sizes; once past the start (where the model
// signal before time zero counts as silence) it is symmetric about that sample. The pulse is
// band-limited to 0.45 of the lower rate, below the transition bands, so that what the filters
// let through around the model's Nyquist frequency plays no part.
TEST_P (SincRateBridgeAtRate, ImpulseReturnsExactlyLatencyLater)
{
    const int latency = bridge.getLatency();
    ASSERT_GT (latency, 0);
    const auto cutoff = 0.45 * std::min (hostRate, modelRate) / hostRate; // cycles per host sample
    const auto half = (int) std::ceil (8.0 / cutoff); // eight cycles of the cutoff each side

    for (int at : { 0, 1, 777, 5000 })
    {
        bridge.reset();
        std::vector<float> signal ((std::size_t) (at + 2 * latency + 2 * maxBlock + 2 * half), 0.0f);
        for (int k = -half; k <= half; ++k)
        {
            if (at + k < 0)
                continue;
            const auto x = 3.14159265358979323846 * 2.0 * cutoff * k;
            const auto window = 0.5 + 0.5 * std::cos (3.14159265358979323846 * k / (half + 1));
            signal[(std::size_t) (at + k)] = (float) ((k == 0 ? 1.0 : std::sin (x) / x) * window);
        }
        roundTrip (bridge, signal, mixedBlocks ((int) signal.size(), (unsigned) at));

        // At the highest rates the pulse is broad and its top flat to rounding, so the largest
        // sample may sit next door (two away when the start cuts the pulse in half); the symmetry
        // below pins the centre to the sample.
        const auto peak = std::max_element (signal.begin(), signal.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_LE (std::abs ((peak - signal.begin()) - (at + latency)), at >= half ? 1 : 2) << "impulse at " << at;

        if (at < latency)
            continue;
        const auto centre = (std::size_t) (at + latency);
        for (std::size_t d = 1; d <= (std::size_t) latency; ++d)
            ASSERT_NEAR (signal[centre - d], signal[centre + d], 1e-4) << "impulse at " << at << ", offset " << d;
    }
}

// Two channels step the network side by side: equal block sizes must give equal model counts,
// whatever the signals, and the counts must add up to the model rate.
TEST_P (SincRateBridgeAtRate, ChannelsGetTheSameModelCountsWithinTheBound)
{
    SincRateBridge other;
    ASSERT_TRUE (other.prepare (hostRate, modelRate, maxBlock));

    const auto rate = hostRate;
    const int length = (int) rate;
    auto left = tone (440.0, rate, length), right = tone (1000.0, rate, length, 0.9);
    const auto blocks = mixedBlocks (length, 7);

    const auto leftCounts = roundTrip (bridge, left, blocks);
    const auto rightCounts = roundTrip (other, right, blocks);
    EXPECT_EQ (leftCounts, rightCounts);

    long total = 0;
    for (int m : leftCounts)
        total += m;
    EXPECT_NEAR ((double) total, modelRate, (double) bridge.maxModelSamples (maxBlock) + 400.0);
}

// Silence in gives exact zeros out, before and after a loud passage has left the filters; reset
// brings back the freshly prepared behaviour sample for sample.
TEST_P (SincRateBridgeAtRate, SilenceIsExactAndResetRestoresTheStart)
{
    const auto rate = hostRate;
    const int length = 4 * bridge.getLatency() + 3 * maxBlock;
    const auto blocks = mixedBlocks (length, 3);

    std::vector<float> silence ((std::size_t) length, 0.0f);
    roundTrip (bridge, silence, blocks);
    for (float v : silence)
        ASSERT_EQ (v, 0.0f);

    auto loud = tone (3000.0, rate, length, 1.0);
    roundTrip (bridge, loud, blocks);
    silence.assign ((std::size_t) length, 0.0f);
    roundTrip (bridge, silence, blocks);
    for (std::size_t i = (std::size_t) length / 2; i < silence.size(); ++i)
        ASSERT_EQ (silence[i], 0.0f) << i;

    SincRateBridge fresh;
    ASSERT_TRUE (fresh.prepare (rate, modelRate, maxBlock));
    auto expected = tone (5000.0, rate, length);
    roundTrip (fresh, expected, blocks);

    bridge.reset();
    auto actual = tone (5000.0, rate, length);
    roundTrip (bridge, actual, blocks);
    EXPECT_EQ (actual, expected);
}

// Flat within 0.1 dB from 20 Hz to 18 kHz (to 0.45 of the host rate below 40 kHz), and nothing
// but the tone itself comes out, down to -90 dB.
TEST_P (SincRateBridgeAtRate, RoundTripIsFlatAndClean)
{
    const auto rate = hostRate;
    const double top = std::min (18000.0, 0.45 * rate);
    const int latency = bridge.getLatency();
    const int length = (int) (rate / 2) + latency;

    for (double f : { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, top })
    {
        if (f > top)
            continue;
        bridge.reset();
        auto y = tone (f, rate, length);
        roundTrip (bridge, y, mixedBlocks (length, 11));

        // The output, shifted back by the latency, against the input tone.
        std::vector<float> aligned (y.begin() + latency, y.end());
        const auto [amplitude, residual] = fitTone (aligned, latency, (int) aligned.size(), f, rate);
        EXPECT_NEAR (toDb (amplitude / 0.5), 0.0, 0.1) << f << " Hz";
        EXPECT_LT (toDb (residual / 0.5), -90.0) << f << " Hz";
    }
}

// Host rates above the model's: nothing of a tone above the model's Nyquist frequency survives,
// and a tone near the passband edge (flat to 0.965 of that frequency) leaves no image.
class SincRateBridgeAboveModelRate : public SincRateBridgeAtRate
{
};

INSTANTIATE_TEST_SUITE_P (Rates, SincRateBridgeAboveModelRate,
                          ::testing::Values (std::tuple (47999.0, 44100.0), std::tuple (48000.0, 44100.0),
                                             std::tuple (96000.0, 44100.0), std::tuple (96000.0, 88200.0),
                                             std::tuple (192000.0, 88200.0), std::tuple (384000.0, 88200.0)));

TEST_P (SincRateBridgeAboveModelRate, StopsAboveTheModelsNyquist)
{
    const auto rate = hostRate;

    const int latency = bridge.getLatency();
    const int length = (int) (rate / 4) + 2 * latency;
    const auto nyquist = 0.5 * modelRate;

    auto above = tone (1.043 * nyquist, rate, length);
    roundTrip (bridge, above, mixedBlocks (length, 5));
    EXPECT_LT (levelDb (above, 2 * latency), -(SincRateBridge::stopbandDb - 5.0));

    bridge.reset();
    const auto edgeFrequency = 0.93 * nyquist;
    auto edge = tone (edgeFrequency, rate, length);
    roundTrip (bridge, edge, mixedBlocks (length, 6));
    const auto [amplitude, residual] = fitTone (edge, 2 * latency, length, edgeFrequency, rate);
    EXPECT_NEAR (toDb (amplitude / 0.5), 0.0, 0.1);
    EXPECT_LT (toDb (residual / 0.5), -(SincRateBridge::stopbandDb - 5.0));
}

// Host rates below the model's: what the network makes above the host's Nyquist frequency is
// stopped on the way back instead of folding into the band, and what lies below it passes.
class SincRateBridgeBelowModelRate : public SincRateBridgeAtRate
{
};

INSTANTIATE_TEST_SUITE_P (Rates, SincRateBridgeBelowModelRate,
                          ::testing::Values (std::tuple (8000.0, 44100.0), std::tuple (32000.0, 44100.0),
                                             std::tuple (22050.0, 88200.0), std::tuple (44100.0, 88200.0),
                                             std::tuple (47999.0, 88200.0), std::tuple (48000.0, 88200.0)));

TEST_P (SincRateBridgeBelowModelRate, ReturnStopsAboveTheHostsNyquist)
{
    const auto rate = hostRate;

    const int latency = bridge.getLatency();
    const int length = (int) (rate / 4) + 2 * latency;
    const auto hostNyquist = 0.5 * rate;

    // Model-rate tones in place of the network's output, for the model samples each block yields.
    const auto returned = [&] (double frequency) {
        bridge.reset();
        std::vector<float> out ((std::size_t) length, 0.0f), model ((std::size_t) bridge.maxModelSamples (maxBlock));
        long j = 0;
        int at = 0;
        for (int n : mixedBlocks (length, 9))
        {
            const int m = bridge.toModel (out.data() + at, n, model.data());
            for (int k = 0; k < m; ++k, ++j)
                model[(std::size_t) k] = (float) (0.5 * std::sin (2.0 * pi * frequency * (double) j / modelRate));
            bridge.fromModel (model.data(), m, out.data() + at, n);
            at += n;
        }
        return out;
    };

    for (double frequency : { 1.0 * hostNyquist, 1.3 * hostNyquist, std::min (0.45 * modelRate, 1.9 * hostNyquist) })
    {
        EXPECT_LT (levelDb (returned (frequency), 2 * latency), -(SincRateBridge::stopbandDb - 5.0)) << frequency << " Hz";
    }

    const auto passband = 0.9 * hostNyquist;
    const auto out = returned (passband);
    const auto [amplitude, residual] = fitTone (out, 2 * latency, length, passband, rate);
    EXPECT_NEAR (toDb (amplitude / 0.5), 0.0, 0.1);
    EXPECT_LT (toDb (residual / 0.5), -(SincRateBridge::stopbandDb - 5.0));
}

// The converters' inner product at every level this processor has, against a plain sum.
TEST (FirDot, EveryLevelAgreesWithAPlainSum)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);

    for (const int n : { 16, 48, 352, 2800 })
    {
        std::vector<float> a ((std::size_t) n + 1), b ((std::size_t) n + 1);
        for (auto* v : { &a, &b })
            for (auto& x : *v)
                x = value (random);

        double expected = 0.0;
        for (int i = 0; i < n; ++i)
            expected += (double) a[(std::size_t) i + 1] * b[(std::size_t) i];

        for (const auto level : SimdDispatch::allLevels)
        {
            if (SimdDispatch::usable (level) != level)
                continue;

            // Unaligned on purpose: the ring's windows start anywhere.
            const auto sum = SimdDispatch::firDot (level) (a.data() + 1, b.data(), n);
            EXPECT_NEAR (sum, expected, 1e-5 * n) << SimdDispatch::name (level) << ", " << n << " taps";
        }
    }
}

#include "engine/LinearRateBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double modelRate = 44100.0;
constexpr int maxBlock = 256;

// Zero before the first sample, then a ramp: linear interpolation reproduces it exactly but
// within a sample of the kink at zero.
float ramp (double t)
{
    return t <= 0.0 ? 0.0f : (float) (1.0e-3 * t);
}
} // namespace

TEST (LinearRateBridge, RefusesWhatItCannotCarry)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double hostRate, modelRate;
        int block;
    };

    for (const auto& c :
         { Case { 44099.0, modelRate, maxBlock }, Case { nan, modelRate, maxBlock }, Case { inf, modelRate, maxBlock },
           Case { 48000.0, 0.0, maxBlock }, Case { 48000.0, nan, maxBlock }, Case { 48000.0, modelRate, 0 } })
    {
        LinearRateBridge bridge;
        EXPECT_FALSE (bridge.prepare (c.hostRate, c.modelRate, c.block)) << c.hostRate << " " << c.modelRate;
        EXPECT_FALSE (bridge.isPrepared());
    }

    LinearRateBridge bridge;
    EXPECT_TRUE (bridge.prepare (44100.0, modelRate, 1));
    EXPECT_EQ (bridge.getLatency(), LinearRateBridge::latencyFor (44100.0, modelRate));
}

// With the model samples negated in between, the ramp comes back negated and exactly getLatency()
// samples late, whatever the block sizes; model sample m is the input at host time m x host rate
// / model rate - the ring's lead; two bridges fed the same blocks yield the same counts; reset
// brings back the freshly prepared output sample for sample.
TEST (LinearRateBridge, RampComesBackExactlyLatencyLater)
{
    for (const double hostRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        LinearRateBridge bridge, other;
        ASSERT_TRUE (bridge.prepare (hostRate, modelRate, maxBlock));
        ASSERT_TRUE (other.prepare (hostRate, modelRate, maxBlock));
        const auto latency = bridge.getLatency();
        const auto ratio = hostRate / modelRate;

        std::vector<float> model ((std::size_t) bridge.maxModelSamples (maxBlock)), otherModel (model.size());
        std::vector<float> first;

        for (int pass = 0; pass < 2; ++pass)
        {
            std::mt19937 random (17);
            std::uniform_int_distribution<int> blockLength (1, maxBlock);
            std::vector<float> output;
            long position = 0, modelPosition = 0;

            while (position < 6000)
            {
                const auto n = position < 3 ? 1 : blockLength (random);
                std::vector<float> block ((std::size_t) n), otherBlock ((std::size_t) n);
                for (int i = 0; i < n; ++i)
                    block[(std::size_t) i] = otherBlock[(std::size_t) i] = ramp ((double) (position + i));

                const auto m = bridge.toModel (block.data(), n, model.data());
                ASSERT_LE (m, bridge.maxModelSamples (n));
                ASSERT_EQ (other.toModel (otherBlock.data(), n, otherModel.data()), m) << hostRate;

                for (int k = 0; k < m; ++k)
                {
                    const auto expected = ramp ((double) (modelPosition + k) * ratio - LinearRateBridge::inputRingLead);
                    ASSERT_NEAR (model[(std::size_t) k], expected, 2e-5f + 1e-6f * expected) << hostRate << " model " << k;
                    model[(std::size_t) k] = -model[(std::size_t) k];
                }

                bridge.fromModel (model.data(), m, block.data(), n);
                other.fromModel (otherModel.data(), m, otherBlock.data(), n);
                output.insert (output.end(), block.begin(), block.end());
                position += n;
                modelPosition += m;
            }

            for (long i = 0; i < (long) output.size(); ++i)
            {
                const auto t = i - latency;
                if (t >= -1 && t < 2.0 * ratio + 3.0)
                    continue; // the return interpolation across the kink

                ASSERT_NEAR (output[(std::size_t) i], -ramp ((double) t), 2e-5f + 1e-6f * ramp ((double) t))
                    << hostRate << " sample " << i;
            }

            if (pass == 0)
                first = output;
            else
                EXPECT_EQ (output, first) << hostRate;

            bridge.reset();
            other.reset();
        }
    }
}

#include "engine/FuzzEngine.h"
#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// Reaches into the engine to run its timing with the network replaced by the identity, and to
// read its per-sample state.
class FuzzEngineTestAccess
{
public:
    static void processWithoutNetwork (FuzzEngine& engine, juce::AudioBuffer<float>& buffer, int numChannels)
    {
        engine.processWith (buffer, numChannels, [] (int, float x) { return x; });
    }

    static float step (FuzzEngine& engine, int channel, float x) { return engine.stepSample (channel, x); }
    static float fuzzSmoothed (const FuzzEngine& engine, int c) { return engine.fuzzSmoothed[(size_t) c]; }
    static float volumeSmoothed (const FuzzEngine& engine, int c) { return engine.volumeSmoothed[(size_t) c]; }
    static float inputGain (const FuzzEngine& engine, int c) { return engine.levelGain[(size_t) c]; }
    static const GruModel& model (const FuzzEngine& engine, int c) { return engine.models[(size_t) c]; }
};

namespace
{
struct Rig
{
    DirtHornAudioProcessor processor;
    FuzzEngine engine { processor.parameters };

    void set (const char* id, float normalised)
    {
        processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }
};

// A ramp is reproduced exactly by linear interpolation, so with the identity in place of the
// network the engine must return the ramp delayed by exactly the reported latency.
void checkTiming (double rate, int maxBlock, unsigned seed)
{
    Rig rig;
    const auto latency = rig.engine.prepare (rate, maxBlock);
    EXPECT_EQ (latency, FuzzEngine::latencyFor (rate));

    std::mt19937 random (seed);
    std::uniform_int_distribution<int> blockLength (1, maxBlock);
    const auto signal = [] (long j) { return j < 0 ? 0.0f : 1.0e-3f * (float) j; };

    long position = 0;
    while (position < 6000)
    {
        const auto n = blockLength (random);
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, signal (position + i)), buffer.setSample (1, i, -signal (position + i));

        FuzzEngineTestAccess::processWithoutNetwork (rig.engine, buffer, 2);

        for (int i = 0; i < n; ++i)
        {
            // Around the ramp's start (its only kink) the two interpolations are not exact.
            const auto t = position + i - latency;
            if (t >= -1 && t < 2.0 * rate / 44100.0 + 3.0)
                continue;

            const auto expected = signal (t);
            ASSERT_NEAR (buffer.getSample (0, i), expected, 2e-5f + 1e-6f * expected)
                << "rate " << rate << " max block " << maxBlock << " sample " << position + i;
            ASSERT_EQ (buffer.getSample (1, i), -buffer.getSample (0, i));
        }

        position += n;
    }
}
} // namespace

TEST (FuzzEngine, LatencyMatchesTheOutputDelayAtEveryRateAndBlockLength)
{
    EXPECT_EQ (FuzzEngine::latencyFor (44100.0), 0);
    EXPECT_EQ (FuzzEngine::latencyFor (47999.0), 0);
    EXPECT_EQ (FuzzEngine::latencyFor (48000.0), 4);
    EXPECT_EQ (FuzzEngine::latencyFor (88200.0), 6);
    EXPECT_EQ (FuzzEngine::latencyFor (96000.0), 6);
    EXPECT_EQ (FuzzEngine::latencyFor (192000.0), 10);
    EXPECT_EQ (FuzzEngine::latencyFor (384000.0), 19);

    unsigned seed = 1;
    for (double rate : { 8000.0, 44100.0, 47999.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 })
        for (int maxBlock : { 1, 2, 3, 7, 64, 512 })
            checkTiming (rate, maxBlock, seed++);
}

TEST (FuzzEngine, LongerBlocksThanPreparedKeepTheTiming)
{
    Rig rig;
    const auto latency = rig.engine.prepare (96000.0, 16);

    juce::AudioBuffer<float> buffer (1, 1000);
    for (int i = 0; i < 1000; ++i)
        buffer.setSample (0, i, 1.0e-3f * (float) i);

    FuzzEngineTestAccess::processWithoutNetwork (rig.engine, buffer, 1);

    for (int i = latency + 4; i < 1000; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 1.0e-3f * (float) (i - latency), 2e-5f) << i;
}

TEST (FuzzEngine, KnobsSlewAtTheirRates)
{
    Rig rig;
    rig.set ("p1", 0.0f);
    rig.set ("p0", 0.0f);
    rig.engine.prepare (44100.0, 512);
    EXPECT_EQ (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0), 0.0f);   // no ramp after prepare

    rig.set ("p1", 1.0f);
    rig.set ("p0", 1.0f);

    int fuzzSettled = 0, volumeSettled = 0;
    for (int n = 1; n <= 9000 && fuzzSettled == 0; ++n)
    {
        FuzzEngineTestAccess::step (rig.engine, 0, 0.0f);
        if (volumeSettled == 0 && FuzzEngineTestAccess::volumeSmoothed (rig.engine, 0) == 1.0f)
            volumeSettled = n;
        if (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0) == 1.0f)
            fuzzSettled = n;
        if (n == 1)
        {
            EXPECT_FLOAT_EQ (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0), 5.0f / 44100.0f);
        }
    }

    EXPECT_EQ (fuzzSettled, 8821);
    EXPECT_EQ (volumeSettled, 177);
    EXPECT_EQ (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 1), 0.0f);   // channel 1 never stepped
}

TEST (FuzzEngine, VolumeSetsTheInputLevel)
{
    const struct { float volume, gain; } cases[] { { 1.0f, 1.0f }, { 0.5f, 0.0630957f }, { 0.0f, 0.00398107f } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.set ("p0", c.volume);
        rig.engine.prepare (44100.0, 64);
        FuzzEngineTestAccess::step (rig.engine, 0, 0.1f);
        EXPECT_NEAR (FuzzEngineTestAccess::inputGain (rig.engine, 0), c.gain, c.gain * 1e-5f) << c.volume;
    }
}

TEST (FuzzEngine, PedalOffFromHalfwayPassesTheInputAndFreezesTheNetwork)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const float bypass : { 0.5f, 1.0f })
        {
            Rig rig;
            rig.set ("pbypass", bypass);
            const auto latency = rig.engine.prepare (rate, 64);

            juce::AudioBuffer<float> buffer (2, 64);
            for (int i = 0; i < 64; ++i)
                buffer.setSample (0, i, std::sin (0.1f * (float) i)), buffer.setSample (1, i, 0.3f);
            const juce::AudioBuffer<float> original (buffer);

            rig.engine.process (buffer, 2);

            // The input, delayed by the latency the host compensates (none at 44.1 kHz).
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), i < latency ? 0.0f : original.getSample (c, i - latency));
            EXPECT_TRUE (FuzzEngineTestAccess::model (rig.engine, 0).getHiddenState().isZero());
        }
}

TEST (FuzzEngine, ChannelsRunSeparateModels)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        Rig rig;
        rig.engine.prepare (rate, 128);

        juce::AudioBuffer<float> stereo (2, 128);
        for (int i = 0; i < 128; ++i)
            stereo.setSample (0, i, 0.5f * std::sin (0.05f * (float) i)), stereo.setSample (1, i, stereo.getSample (0, i));
        juce::AudioBuffer<float> mono (stereo);

        rig.engine.process (stereo, 2);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (stereo.getSample (0, i), stereo.getSample (1, i));

        // One channel: model 1 keeps its state, channel 1 is not touched.
        rig.engine.prepare (rate, 128);
        rig.engine.process (mono, 1);
        EXPECT_FALSE (FuzzEngineTestAccess::model (rig.engine, 0).getHiddenState().isZero());
        EXPECT_TRUE (FuzzEngineTestAccess::model (rig.engine, 1).getHiddenState().isZero());
        EXPECT_EQ (mono.getSample (1, 100), 0.5f * std::sin (0.05f * 100.0f));
    }
}

TEST (FuzzEngine, NonFiniteInputDoesNotPoisonTheNetwork)
{
    Rig rig;
    rig.engine.prepare (48000.0, 32);

    const auto run = [&] (float value)
    {
        juce::AudioBuffer<float> buffer (1, 32);
        buffer.clear();
        buffer.setSample (0, 5, value);
        rig.engine.process (buffer, 1);
        return buffer;
    };

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        run (bad);
        const auto after = run (0.25f);
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE (std::isfinite (after.getSample (0, i)));
        EXPECT_TRUE (FuzzEngineTestAccess::model (rig.engine, 0).getHiddenState().allFinite());
    }
}

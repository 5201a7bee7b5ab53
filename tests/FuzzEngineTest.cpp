/*
 * Checks the fuzz engine's latency, knob smoothing, bypass, channel separation, quality modes and
 * output level across host rates. Tests set knobs and quality before calling prepare, which adopts
 * them without a ramp, selects the network and returns the latency; audio then goes through
 * process block by block. The timing tests replace the network with an identity so that the output
 * can be compared with the delayed input. The listening-style tests run the real networks through
 * a shared block renderer and bound the peaks, steps or drift of what comes out.
 */
#include "engine/FuzzEngine.h"
#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "tests/SignalMeasures.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <utility>

// Reaches into the engine to run its timing with the network replaced by the identity, and to
// read its per-sample state.
class FuzzEngineTestAccess
{
public:
    static void processWithoutNetwork (FuzzEngine& engine, juce::AudioBuffer<float>& buffer, int numChannels)
    {
        const auto networkStep = engine.modelStep;
        engine.modelStep = [] (FuzzEngine&, float* const*, int, int) noexcept {};
        engine.process (buffer, numChannels);
        engine.modelStep = networkStep;
    }

    // Advances one channel by one sample and leaves the other channel's smoothers where they were.
    static float step (FuzzEngine& engine, int channel, float x) { return engine.stepSample (channel, x); }
    static float fuzzSmoothed (const FuzzEngine& engine, int c) { return engine.fuzzSmoothed[(size_t) c]; }
    static float volumeSmoothed (const FuzzEngine& engine, int c) { return engine.volumeSmoothed[(size_t) c]; }
    static float inputGain (const FuzzEngine& engine, int c) { return engine.levelGain[(size_t) c]; }
    // This and the next two read through engine.network, which follows the selected quality, so
    // call them after prepare and fetch them again after a quality switch.
    static const GruModel& model (const FuzzEngine& engine, int c) { return engine.network->model (c); }
    static const GruModel::Vector& restState (const FuzzEngine& engine) { return engine.network->getRestState(); }
    static double networkRate (const FuzzEngine& engine) { return engine.network->getRate(); }

    // Returns whether the High network accepted the bytes. Call it before prepare, which decides
    // whether High can be used.
    static bool loadHighNetwork (FuzzEngine& engine, const void* data, std::size_t size, double rate)
    {
        return engine.highNetwork.load (data, size, rate);
    }

    // Moves the models of the current network away from the resting state that prepare gives them,
    // so it has to run after prepare.
    static void clearStates (FuzzEngine& engine)
    {
        for (int c = 0; c < EngineLimits::maxChannels; ++c)
            engine.network->model (c).resetState();
    }
};

namespace
{
// The processor is declared first because the engine is built from its parameters; members are
// destroyed in reverse order, so the parameters also outlive the engine.
struct Rig
{
    DirtHornAudioProcessor processor;
    FuzzEngine engine { processor.parameters };

    // Takes a normalised value from 0 to 1. The identifier must exist, since the looked-up pointer
    // is used directly.
    void set (const char* id, float normalised) { processor.parameters.getParameter (id)->setValueNotifyingHost (normalised); }
};

// A ramp is reproduced exactly by linear interpolation, so with the identity in place of the
// network the engine must return the ramp delayed by exactly the reported latency.
void checkTiming (double rate, int maxBlock, unsigned seed)
{
    Rig rig;
    const auto latency = rig.engine.prepare (rate, maxBlock);
    EXPECT_EQ (latency, FuzzEngine::latencyFor (rate));

    std::mt19937 random (seed);
    // Random block lengths make block borders fall at irregular places in the conversion; the
    // fixed seed makes a failure repeatable.
    std::uniform_int_distribution<int> blockLength (1, maxBlock);
    const auto signal = [] (long j) { return j < 0 ? 0.0f : 1.0e-3f * (float) j; };

    long position = 0;
    while (position < 6000)
    {
        const auto n = blockLength (random);
        // Channel 1 carries the negated ramp, so swapped or mixed channels would show up in the
        // exact comparison below.
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, signal (position + i)), buffer.setSample (1, i, -signal (position + i));

        FuzzEngineTestAccess::processWithoutNetwork (rig.engine, buffer, 2);

        for (int i = 0; i < n; ++i)
        {
            // Around the ramp's start (its only kink) the two interpolations are not exact.
            const auto t = position + i - latency;
            // t is the input sample expected at this output position. The skipped stretch grows
            // with the rate: at 96 kHz the upper limit is 2 * 2.18 + 3 = 7.35, so t from -1 to 7
            // is ignored.
            if (t >= -1 && t < 2.0 * rate / 44100.0 + 3.0)
                continue;

            const auto expected = signal (t);
            // The second term lets the tolerance grow with the ramp, which reaches about 6 by the
            // end, where float rounding is coarser.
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
    // The delay begins exactly at 48 kHz; one hertz below, the engine still reports none.
    EXPECT_EQ (FuzzEngine::latencyFor (47999.0), 0);
    EXPECT_EQ (FuzzEngine::latencyFor (48000.0), 4);
    EXPECT_EQ (FuzzEngine::latencyFor (88200.0), 6);
    EXPECT_EQ (FuzzEngine::latencyFor (96000.0), 6);
    EXPECT_EQ (FuzzEngine::latencyFor (192000.0), 10);
    EXPECT_EQ (FuzzEngine::latencyFor (384000.0), 19);

    // Nine rates by six block limits give 54 runs, each with its own seed and so its own sequence
    // of block lengths.
    unsigned seed = 1;
    for (double rate : { 8000.0, 44100.0, 47999.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 })
        for (int maxBlock : { 1, 2, 3, 7, 64, 512 })
            checkTiming (rate, maxBlock, seed++);
}

TEST (FuzzEngine, LongerBlocksThanPreparedKeepTheTiming)
{
    Rig rig;
    const auto latency = rig.engine.prepare (96000.0, 16);

    // A host may pass more samples than it announced: 1000 here against the 16 given to prepare.
    juce::AudioBuffer<float> buffer (1, 1000);
    for (int i = 0; i < 1000; ++i)
        buffer.setSample (0, i, 1.0e-3f * (float) i);

    FuzzEngineTestAccess::processWithoutNetwork (rig.engine, buffer, 1);

    // With a latency of 6 the check starts at sample 10, past the kink at the ramp's start.
    for (int i = latency + 4; i < 1000; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 1.0e-3f * (float) (i - latency), 2e-5f) << i;
}

TEST (FuzzEngine, KnobsSlewAtTheirRates)
{
    Rig rig;
    rig.set ("p1", 0.0f);
    rig.set ("p0", 0.0f);
    rig.engine.prepare (44100.0, 512);
    // Both knobs were set before prepare, so the smoothers start on the knob values instead of
    // gliding towards them.
    EXPECT_EQ (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0), 0.0f); // no ramp after prepare

    rig.set ("p1", 1.0f);
    rig.set ("p0", 1.0f);

    int fuzzSettled = 0, volumeSettled = 0;
    // The loop ends when Fuzz arrives, which is the slower of the two, so Volume has been recorded
    // by then. The limit of 9000 stops it if Fuzz never arrives.
    for (int n = 1; n <= 9000 && fuzzSettled == 0; ++n)
    {
        FuzzEngineTestAccess::step (rig.engine, 0, 0.0f);
        if (volumeSettled == 0 && FuzzEngineTestAccess::volumeSmoothed (rig.engine, 0) == 1.0f)
            volumeSettled = n;
        if (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0) == 1.0f)
            fuzzSettled = n;
        if (n == 1)
        {
            // One step moves Fuzz by 5 / rate, that is 5 full sweeps per second.
            EXPECT_FLOAT_EQ (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0), 5.0f / 44100.0f);
        }
    }

    // At that rate a sweep is 44100 / 5 = 8820 steps; adding up rounded floats takes one more.
    EXPECT_EQ (fuzzSettled, 8821);
    // 177 steps are about 4 ms.
    EXPECT_EQ (volumeSettled, 177);
    EXPECT_EQ (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 1), 0.0f); // channel 1 never stepped
}

TEST (FuzzEngine, VolumeSetsTheInputLevel)
{
    const struct
    {
        // The gain follows 48 * (volume - 1) dB: 0.5 gives -24 dB, or 0.0631, and 0 gives -48 dB,
        // or 0.00398. Volume at zero is therefore quiet, not mute.
        float volume, gain;
    } cases[] { { 1.0f, 1.0f }, { 0.5f, 0.0630957f }, { 0.0f, 0.00398107f } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.set ("p0", c.volume);
        rig.engine.prepare (44100.0, 64);
        // One step is enough to read the final gain, because the knob was set before prepare and
        // nothing is ramping.
        FuzzEngineTestAccess::step (rig.engine, 0, 0.1f);
        EXPECT_NEAR (FuzzEngineTestAccess::inputGain (rig.engine, 0), c.gain, c.gain * 1e-5f) << c.volume;
    }
}

TEST (FuzzEngine, PedalOffFromHalfwayPassesTheInputAndFreezesTheNetwork)
{
    // The first rate has no latency and the second has 4 samples, so both the direct and the
    // delayed dry path are covered. A bypass value of exactly 0.5 already counts as off.
    for (const double rate : { 44100.0, 48000.0 })
        for (const float bypass : { 0.5f, 1.0f })
        {
            Rig rig;
            rig.set ("pbypass", bypass);
            const auto latency = rig.engine.prepare (rate, 64);

            juce::AudioBuffer<float> buffer (2, 64);
            for (int i = 0; i < 64; ++i)
                buffer.setSample (0, i, std::sin (0.1f * (float) i)), buffer.setSample (1, i, 0.3f);
            // process works in place, so the input has to be copied before the call.
            const juce::AudioBuffer<float> original (buffer);

            rig.engine.process (buffer, 2);

            // The input, delayed by the latency the host compensates (none at 44.1 kHz).
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), i < latency ? 0.0f : original.getSample (c, i - latency));
            // A hidden state still equal to the resting one shows that the network was not stepped
            // while the pedal was off.
            EXPECT_EQ (FuzzEngineTestAccess::model (rig.engine, 0).getHiddenState(), FuzzEngineTestAccess::restState (rig.engine));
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
        // Copied before processing, so the mono run below starts from the same input in both
        // channels.
        juce::AudioBuffer<float> mono (stereo);

        rig.engine.process (stereo, 2);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (stereo.getSample (0, i), stereo.getSample (1, i));

        // One channel: model 1 keeps its resting state, channel 1 is not touched.
        rig.engine.prepare (rate, 128);
        // The second prepare puts both models back to rest. Without it model 1 would still hold
        // the state of the stereo run and the check on it would fail.
        rig.engine.process (mono, 1);
        const auto& rest = FuzzEngineTestAccess::restState (rig.engine);
        EXPECT_NE (FuzzEngineTestAccess::model (rig.engine, 0).getHiddenState(), rest);
        EXPECT_EQ (FuzzEngineTestAccess::model (rig.engine, 1).getHiddenState(), rest);
        // Recomputes the input sample with the same expression, so an exact match shows channel 1
        // was left alone.
        EXPECT_EQ (mono.getSample (1, 100), 0.5f * std::sin (0.05f * 100.0f));
    }
}

TEST (FuzzEngine, NonFiniteInputDoesNotPoisonTheNetwork)
{
    Rig rig;
    rig.engine.prepare (48000.0, 32);

    // Sends a silent block with a single sample set to the given value and returns the processed
    // block.
    const auto run = [&] (float value) {
        juce::AudioBuffer<float> buffer (1, 32);
        buffer.clear();
        buffer.setSample (0, 5, value);
        rig.engine.process (buffer, 1);
        return buffer;
    };

    // The same rig serves all three values, so damage done by one would carry over into the next.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        // This block's own output is not checked; what matters is that the following one is
        // finite.
        run (bad);
        const auto after = run (0.25f);
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE (std::isfinite (after.getSample (0, i)));
        // The hidden state feeds back into the next step, so one NaN in it would spoil the sound
        // until the next reset.
        EXPECT_TRUE (FuzzEngineTestAccess::model (rig.engine, 0).getHiddenState().allFinite());
    }
}

namespace
{
struct Run
{
    double rate;
    FuzzEngine::Quality quality;
};

// Only the first entry runs its network directly at the host rate. The others convert: Standard to
// 44.1 kHz and High to 88.2 kHz.
const Run everyPath[] { { 44100.0, FuzzEngine::Quality::standard }, { 48000.0, FuzzEngine::Quality::standard },
                        { 96000.0, FuzzEngine::Quality::standard }, { 44100.0, FuzzEngine::Quality::high },
                        { 48000.0, FuzzEngine::Quality::high },     { 96000.0, FuzzEngine::Quality::high } };

std::string describe (const Run& run)
{
    return std::to_string ((int) run.rate) + (run.quality == FuzzEngine::Quality::high ? " Hz high" : " Hz standard");
}

// Processes the signal in blocks of 256 and returns channel 0's output.
template <typename Signal>
std::vector<float> render (FuzzEngine& engine, int numSamples, Signal&& signal, int switchAt = -1,
                           const std::function<void()>& atSwitch = {})
{
    std::vector<float> out;
    // Whole blocks are rendered, so the result can be longer than asked for: 4800 samples become
    // 19 blocks, or 4864.
    for (int start = 0; start < numSamples; start += 256)
    {
        // The switch fires only if switchAt is a multiple of 256. The default of -1 never matches,
        // so the empty atSwitch is not called.
        if (start == switchAt)
            atSwitch();

        juce::AudioBuffer<float> buffer (2, 256);
        // The signal is called twice for each index, so it must depend on the index alone and keep
        // no state.
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, signal (start + i)), buffer.setSample (1, i, signal (start + i));

        engine.process (buffer, 2);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    }
    return out;
}
} // namespace

TEST (FuzzEngine, SilenceGivesSilenceFromTheFirstSample)
{
    for (const auto& run : everyPath)
        for (const float fuzz : { 0.0f, 0.5f, 1.0f })
        {
            Rig rig;
            rig.set ("p1", fuzz);
            rig.engine.setQuality (run.quality);
            rig.engine.prepare (run.rate, 256);

            // The peak is taken over the whole render, so a network that started away from rest
            // and then settled would be caught too.
            const auto out = render (rig.engine, (int) (run.rate * 0.3), [] (int) { return 0.0f; });
            const auto peak = std::abs (
                *std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
            // -90 dB is a gain of about 0.00003.
            EXPECT_LE (peak, juce::Decibels::decibelsToGain (-90.0f)) << describe (run) << " fuzz " << fuzz;
        }
}

TEST (FuzzEngine, FootswitchFadesWithoutAStep)
{
    for (const auto& run : everyPath)
        for (const float from : { 0.0f, 1.0f })
        {
            Rig rig;
            rig.set ("pbypass", from);
            rig.engine.setQuality (run.quality);
            rig.engine.prepare (run.rate, 256);

            const auto rate = run.rate;
            // The integer division rounds down to a block start, as render requires: at 44.1 kHz
            // 17640 becomes 68 * 256 = 17408.
            const auto switchAt = (int) (0.4 * rate) / 256 * 256;
            const auto out = render (
                rig.engine, switchAt + (int) (0.1 * rate),
                [rate] (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 240.0 * i / rate); },
                switchAt, [&] { rig.set ("pbypass", 1.0f - from); });

            // The pedal's own edges are steeper than the sine's, so the steady state on either side
            // sets the bound: the switch itself adds no step.
            const auto window = (int) (0.015 * rate);
            // The 15 ms on each side of the switch are left out of the reference. That is longer
            // than the latency of each path here, so the delayed change falls inside the measured
            // window. The larger side counts, since the pedal's signal and the dry sine differ in
            // steepness.
            const auto steady = juce::jmax (SignalMeasures::largestStep (out, switchAt - (int) (0.1 * rate), switchAt - window),
                                            SignalMeasures::largestStep (out, switchAt + window, (int) out.size()));
            const auto around = SignalMeasures::largestStep (out, switchAt - window, switchAt + window);
            // Half as much again leaves room for the two signals overlapping during the fade.
            EXPECT_LE (around, 1.5f * steady) << describe (run) << (from == 0.0f ? " on to off" : " off to on");
        }
}

TEST (FuzzEngine, SwitchingOnPlaysNothingFromBeforeTheSwitchOff)
{
    // A loud note, the pedal off, silence; switched on again in the silence, nothing of the note
    // may come back out of the conversion filters. (Where the network runs directly it resumes
    // the state it froze in, as it always has.)
    for (const auto& run : everyPath)
    {
        Rig rig;
        rig.engine.setQuality (run.quality);
        // Zero latency marks the path where the network runs directly, here only Standard at 44.1
        // kHz.
        if (rig.engine.prepare (run.rate, 256) == 0)
            continue;

        const auto rate = run.rate;
        // Both switch points are rounded down to block starts, because the loop below compares
        // them with the start of each block.
        const auto offAt = (int) (0.2 * rate) / 256 * 256, onAt = (int) (0.4 * rate) / 256 * 256;
        const auto note = [rate, offAt] (int i) {
            return i < offAt ? 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate) : 0.0f;
        };

        // The loop is written out here because render allows one switch and this test needs two.
        std::vector<float> out;
        for (int start = 0; start < onAt + (int) (0.1 * rate); start += 256)
        {
            if (start == offAt || start == onAt)
                rig.set ("pbypass", start == offAt ? 1.0f : 0.0f);

            juce::AudioBuffer<float> buffer (2, 256);
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, note (start + i)), buffer.setSample (1, i, note (start + i));
            rig.engine.process (buffer, 2);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
        }

        float peak = 0.0f;
        // The input has been silent since offAt, about 0.2 s earlier, so anything heard from onAt
        // onwards would be left over from the note.
        for (size_t i = (size_t) onAt; i < out.size(); ++i)
            peak = juce::jmax (peak, std::abs (out[i]));
        EXPECT_LE (peak, juce::Decibels::decibelsToGain (-90.0f)) << describe (run);
    }
}

TEST (FuzzEngine, OnlyTheStartDiffersFromAStartAtZeroState)
{
    // After a fifth of a second the network has forgotten where it started: the resting start
    // changes nothing else.
    Rig rig, zero;
    rig.engine.prepare (44100.0, 256);
    zero.engine.prepare (44100.0, 256);
    // Has to follow prepare, which would otherwise put the resting state back and leave the two
    // rigs identical.
    FuzzEngineTestAccess::clearStates (zero.engine);

    const auto guitar = [] (int i) { return 0.6f * (float) std::sin (0.013 * i) * (float) std::sin (0.0007 * i); };
    const auto a = render (rig.engine, 44100, guitar);
    const auto b = render (zero.engine, 44100, guitar);

    // Sample 8820 is 0.2 s at 44.1 kHz. Earlier samples may differ and are not compared.
    for (size_t i = 8820; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-4f) << i;
}

TEST (FuzzEngine, HighQualityReportsItsDelayExactly)
{
    // What hosts are told, and compensate, at each rate.
    const std::pair<double, int> table[] { { 22050.0, 153 },  { 32000.0, 153 },  { 44100.0, 154 },
                                           { 48000.0, 153 },  { 88200.0, 0 },    { 96000.0, 167 },
                                           { 176400.0, 308 }, { 192000.0, 334 }, { 384000.0, 669 } };

    for (const auto& row : table)
        for (int maxBlock : { 1, 37, 512 })
        {
            const auto rate = row.first;
            const auto expected = row.second;
            Rig rig;
            // Set before prepare, so the returned latency is already that of High.
            rig.engine.setQuality (FuzzEngine::Quality::high);
            const auto latency = rig.engine.prepare (rate, maxBlock);
            EXPECT_EQ (latency, expected) << rate;
            EXPECT_EQ (latency, rig.engine.getLatencyFor (FuzzEngine::Quality::high));
            // The High network's own rate needs no conversion.
            EXPECT_EQ (latency == 0, rate == FuzzEngineTestAccess::networkRate (rig.engine)) << rate;

            // A 1 kHz tone comes back through the identity unchanged, late by the latency.
            const auto tone = [rate] (long j) {
                return j < 0 ? 0.0f : 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * j / rate);
            };
            // The seed depends on the rate and block limit, so each combination repeats its own
            // block lengths.
            std::mt19937 random ((unsigned) rate + (unsigned) maxBlock);
            std::uniform_int_distribution<int> blockLength (1, maxBlock);
            long position = 0;
            // The extra latency gives the tone a full tenth of a second to come out after the
            // delay.
            const auto total = (long) (0.1 * rate) + latency;

            while (position < total)
            {
                const auto n = blockLength (random);
                juce::AudioBuffer<float> buffer (2, n);
                for (int i = 0; i < n; ++i)
                    buffer.setSample (0, i, tone (position + i)), buffer.setSample (1, i, tone (position + i));

                FuzzEngineTestAccess::processWithoutNetwork (rig.engine, buffer, 2);

                for (int i = 0; i < n; ++i)
                {
                    // The tone begins abruptly, so the conversion filters get 20 ms of it to
                    // settle before the comparison starts.
                    if (position + i - latency <= (long) (0.02 * rate))
                        continue;

                    // The tolerance is tight enough to catch an error of one sample: even at 384
                    // kHz that shifts the tone by up to 0.5 * 2 * pi * 1000 / 384000 = 0.008.
                    ASSERT_NEAR (buffer.getSample (0, i), tone (position + i - latency), 2e-3f)
                        << rate << " Hz, blocks up to " << maxBlock << ", sample " << position + i;
                }

                position += n;
            }
        }
}

TEST (FuzzEngine, QualitySwitchTakesEffectAtTheNextBlock)
{
    Rig rig;
    const auto standard = rig.engine.prepare (48000.0, 128);
    EXPECT_EQ (standard, FuzzEngine::latencyFor (48000.0));
    // Asks for the other quality's latency without switching to it.
    const auto high = rig.engine.getLatencyFor (FuzzEngine::Quality::high);
    EXPECT_GT (high, standard);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    rig.engine.process (buffer, 2);

    rig.engine.setQuality (FuzzEngine::Quality::high);
    // setQuality only leaves a request, and the latency stays as it was until process picks the
    // request up.
    EXPECT_EQ (rig.engine.getLatency(), standard);
    rig.engine.process (buffer, 2);
    EXPECT_EQ (rig.engine.getLatency(), high);

    rig.engine.setQuality (FuzzEngine::Quality::standard);
    rig.engine.process (buffer, 2);
    EXPECT_EQ (rig.engine.getLatency(), standard);
}

TEST (FuzzEngine, HighQualityFallsBackOutsideTheSupportedRates)
{
    // One rate below the range, one above it, and NaN, which compares false with both limits and
    // so slips past a test for too low or too high.
    for (double rate : { 4000.0, 768000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        Rig rig;
        rig.engine.setQuality (FuzzEngine::Quality::high);
        // Falling back means reporting Standard's latency, so the host compensates for the path
        // that actually plays.
        EXPECT_EQ (rig.engine.prepare (rate, 64), FuzzEngine::latencyFor (rate)) << rate;

        juce::AudioBuffer<float> buffer (2, 64);
        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, 0.3f), buffer.setSample (1, i, -0.3f);
        rig.engine.process (buffer, 2);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }
}

TEST (FuzzEngine, EachQualityRunsItsOwnNetwork)
{
    // Standard: the 44.1 kHz weights; High: the ones trained at 88.2 kHz, at every host rate.
    EXPECT_EQ ((std::size_t) BinaryData::grimbox_gru32_2_88200_binSize, (std::size_t) GruModel::numWeightBytes);
    // The two files have the same size, so only their contents tell them apart; the same weights
    // under both names would pass the rate checks below.
    EXPECT_NE (std::memcmp (BinaryData::grimbox_gru32_2_88200_bin, BinaryData::grimbox_gru32_2_bin,
                            (std::size_t) GruModel::numWeightBytes),
               0);

    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        for (const auto& [quality, expected] :
             { std::pair { FuzzEngine::Quality::standard, 44100.0 }, std::pair { FuzzEngine::Quality::high, 88200.0 } })
        {
            Rig rig;
            rig.engine.setQuality (quality);
            rig.engine.prepare (rate, 256);
            EXPECT_EQ (FuzzEngineTestAccess::networkRate (rig.engine), expected) << describe ({ rate, quality });
        }
}

TEST (FuzzEngine, HighFallsBackToStandardWithoutItsNetwork)
{
    // A weight file of the wrong size is refused, and High then plays Standard's path and latency:
    // the pedal is still heard.
    Rig rig;
    // Four bytes short is a single float missing, so the size alone has to be enough for a
    // refusal.
    const std::vector<char> truncated ((size_t) GruModel::numWeightBytes - 4, 0);
    EXPECT_FALSE (FuzzEngineTestAccess::loadHighNetwork (rig.engine, truncated.data(), truncated.size(), 88200.0));

    rig.set ("p1", 1.0f);
    rig.engine.setQuality (FuzzEngine::Quality::high);
    EXPECT_EQ (rig.engine.prepare (48000.0, 256), FuzzEngine::latencyFor (48000.0));
    // The rate shows which network was selected, so this confirms the fallback apart from the
    // latency.
    EXPECT_EQ (FuzzEngineTestAccess::networkRate (rig.engine), FuzzEngine::modelRate);

    const auto out = render (rig.engine, 4800, [] (int i) { return 0.5f * (float) std::sin (0.05 * i); });
    const auto peak = *std::max_element (out.begin(), out.end());
    // The lower bound rules out silence, the upper one a runaway output.
    EXPECT_GT (peak, 0.1f);
    EXPECT_LT (peak, 1.5f);
}

TEST (FuzzEngine, TheFuzzKnobTakesTheSameTimeWithEitherNetwork)
{
    // 0.2 s for a full sweep, whichever network steps it at whatever rate.
    for (const auto quality : { FuzzEngine::Quality::standard, FuzzEngine::Quality::high })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            Rig rig;
            rig.set ("p1", 0.0f);
            rig.engine.setQuality (quality);
            rig.engine.prepare (rate, 512);
            // Steps are counted at the network's rate, not the host's: 0.2 s is 8820 steps at 44.1
            // kHz and 17640 at 88.2 kHz.
            const auto networkRate = FuzzEngineTestAccess::networkRate (rig.engine);

            rig.set ("p1", 1.0f);
            int steps = 0;
            // The cap ends the loop if the knob never arrives; 100000 steps are over a second at
            // either rate, so the check below then fails.
            while (FuzzEngineTestAccess::fuzzSmoothed (rig.engine, 0) < 1.0f && steps < 100000)
                FuzzEngineTestAccess::step (rig.engine, 0, 0.0f), ++steps;
            EXPECT_NEAR (steps / networkRate, 0.2, 0.001) << describe ({ rate, quality });
        }
}

TEST (FuzzEngine, PlayingHardCarriesNoDcOrSlowDrift)
{
    // Loud plucked notes at full Fuzz, where the networks' own offset is largest (a few
    // thousandths, wandering with the notes); the circuit is capacitor-coupled and holds none.
    for (const auto& run : everyPath)
    {
        Rig rig;
        rig.set ("p0", 1.0f);
        rig.set ("p1", 1.0f);
        rig.engine.setQuality (run.quality);
        rig.engine.prepare (run.rate, 256);

        const auto rate = run.rate;
        // Plays a new note every half second: t restarts at each note while the index walks
        // through the table and wraps after eight notes, or 4 s. At 1.2 s the third note, 146.8
        // Hz, is sounding at t = 0.2. Six harmonics fall off as 1 / h, and the decay leaves about
        // 22% of the level by the end of a note.
        const auto pluck = [rate] (int i) {
            const double notes[] { 82.4, 110.0, 146.8, 98.0, 196.0, 123.5, 164.8, 87.3 };
            const auto t = std::fmod (i / rate, 0.5);
            const auto f = notes[(size_t) (i / (0.5 * rate)) % std::size (notes)];
            double s = 0.0;
            for (int h = 1; h <= 6; ++h)
                s += std::sin (2.0 * juce::MathConstants<double>::pi * h * f * t) / h;
            return (float) (0.6 * std::exp (-3.0 * t) * s);
        };
        const auto out = render (rig.engine, (int) (4.5 * rate), pluck);

        // The low-pass needs about a second to settle from the attack.
        const auto d = SignalMeasures::drift (out, rate, (long) (1.5 * rate));
        // The mean can have either sign, so its magnitude is compared. The wander has a looser
        // limit of its own, because an offset that moves with the notes could average out to
        // nearly zero.
        EXPECT_LT (std::abs (d.mean), 1e-3) << describe (run);
        EXPECT_LT (d.wander, 0.01) << describe (run);
    }
}

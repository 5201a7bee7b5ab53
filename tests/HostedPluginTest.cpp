/*
 * Exercises the built plug-in from the host's side, through JUCE's hosting classes instead of the
 * processor's own C++ interface. Each test loads its own Hosted instance, stops if the load
 * failed, and then examines the description, latency, saved state or rendered audio. Sound
 * settings go in as named parameters, while the quality goes in through the saved state. Before a
 * latency or a restored state is read, the message loop is pumped so that pending notifications
 * from the plug-in can arrive.
 */
#include "processor/StateFormat.h"
#include "tests/SignalMeasures.h"
#include "tools/host/HostedPlugin.h"
#include "tools/host/WavRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

// The built VST3 bundle, or the one that MORRASK_VST3_BUNDLE names (an installed copy), loaded
// through JUCE's VST3 hosting exactly as a host loads it.
namespace
{
// Owns one loaded instance. The constructor uses EXPECT because a fatal gtest assertion returns
// from its function and cannot be used in a constructor; the pointer is null after a failed load,
// so a test has to assert on it before using it.
struct Hosted
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    explicit Hosted (double rate = 48000.0, int block = 512)
    {
        // The quoted name is looked up in the environment at run time; the unquoted one is a macro
        // from the build and is the fallback when the variable is not set.
        const juce::File bundle (juce::SystemStats::getEnvironmentVariable ("MORRASK_VST3_BUNDLE", MORRASK_VST3_BUNDLE));
        juce::String error;
        plugin = HostedPlugin::load (bundle, rate, block, error);
        EXPECT_NE (plugin, nullptr) << error;
    }
};

// A 110 Hz sine under the envelope 0.5 * exp(-2t), which has fallen to about 0.18 after half a
// second. All channels get the same samples, which the left against right comparison in the audio
// test relies on.
juce::AudioBuffer<float> riff (int channels, int samples, double rate)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i,
                             (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate)
                                      * std::exp (-2.0 * i / rate)));
    return audio;
}
} // namespace

TEST (HostedPlugin, DescribesItself)
{
    Hosted hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    const auto description = hosted.plugin->getPluginDescription();

    EXPECT_EQ (description.name, "Morrask");
    EXPECT_EQ (description.manufacturerName, "Quorvanel");
    EXPECT_EQ (description.version, MORRASK_VERSION);
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_FALSE (hosted.plugin->acceptsMidi());
    EXPECT_TRUE (hosted.plugin->hasEditor());

    const char* const names[] { "Pre Gain", "Post Gain", "Dry/Wet", "BypassOff", "Volume", "Fuzz", "Bypass" };
    const auto& parameters = hosted.plugin->getParameters();
    // Fatal, because the loop below indexes seven entries. Comparing by index pins the order of
    // the parameters as well as their names.
    ASSERT_EQ (parameters.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (parameters[i]->getName (100), names[i]) << i;

    EXPECT_EQ (HostedPlugin::findParameter (*hosted.plugin, "Pre Gain")->getText (0.5f, 100), "0.00");
}

TEST (HostedPlugin, ReportsTheLatencyOfEachRate)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] { { 44100.0, 0 }, { 48000.0, 4 }, { 96000.0, 6 } };
    // One instance serves all the rates, so each new latency has to replace the one before it.
    Hosted hosted;
    ASSERT_NE (hosted.plugin, nullptr);

    for (const auto& c : cases)
    {
        hosted.plugin->prepareToPlay (c.rate, 256);
        HostedPlugin::pumpMessages (100);
        EXPECT_EQ (hosted.plugin->getLatencySamples(), c.latency) << c.rate;
        hosted.plugin->releaseResources();
    }
}

TEST (HostedPlugin, StateMovesBetweenInstancesByteForByte)
{
    Hosted first, second;
    ASSERT_NE (first.plugin, nullptr);
    ASSERT_NE (second.plugin, nullptr);

    // Values are in the parameter's own units, not normalised: -7.5 and 42 lie outside 0 to 1.
    EXPECT_TRUE (HostedPlugin::setParameter (*first.plugin, "Pre Gain", -7.5f));
    EXPECT_TRUE (HostedPlugin::setParameter (*first.plugin, "Dry/Wet", 42.0f));
    EXPECT_TRUE (HostedPlugin::setParameter (*first.plugin, "Fuzz", 0.93f));

    juce::MemoryBlock saved;
    first.plugin->getStateInformation (saved);
    second.plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    HostedPlugin::pumpMessages (50);

    juce::MemoryBlock again;
    second.plugin->getStateInformation (again);
    // MemoryBlock equality covers size and content, so saving again must not drift by even one
    // rounded digit.
    EXPECT_EQ (again, saved);
    // Reads the value back through the host's parameter object, which shows that the restored
    // state reached the host's view and not only the plug-in's next save.
    EXPECT_EQ (HostedPlugin::findParameter (*second.plugin, "Fuzz")
                   ->getText (HostedPlugin::findParameter (*second.plugin, "Fuzz")->getValue(), 100),
               "0.93");
}

TEST (HostedPlugin, AudioGoesThroughThePedal)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        Hosted hosted (rate, 256);
        ASSERT_NE (hosted.plugin, nullptr);
        const auto input = riff (2, (int) rate / 2, rate);

        // Pedal off with everything else at its default: the signal comes back unchanged.
        HostedPlugin::setParameter (*hosted.plugin, "BypassOff", 1.0f);
        // Output and input are compared at the same index although the plug-in reports 4 samples
        // of latency at 48 kHz, so this relies on the renderer returning audio already lined up
        // with its input.
        auto off = WavRenderer::render (*hosted.plugin, input, rate, 256);
        for (int i = 0; i < input.getNumSamples(); i += 97)
            ASSERT_NEAR (off.audio.getSample (0, i), input.getSample (0, i), 1e-6f) << i;

        // Pedal on: changed, finite, identical channels.
        HostedPlugin::setParameter (*hosted.plugin, "BypassOff", 0.0f);
        HostedPlugin::setParameter (*hosted.plugin, "Fuzz", 1.0f);
        auto on = WavRenderer::render (*hosted.plugin, input, rate, 256);
        float difference = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (on.audio.getSample (0, i)));
            ASSERT_EQ (on.audio.getSample (0, i), on.audio.getSample (1, i));
            difference = std::max (difference, std::abs (on.audio.getSample (0, i) - input.getSample (0, i)));
        }
        // A thousand times the tolerance allowed with the pedal off, so rounding alone cannot pass
        // for an effect.
        EXPECT_GT (difference, 1e-3f);
    }
}

// The host's own bypass (the wrapper's "Bypass" parameter, which JUCE's VST3 hosting sets when a
// host calls processBlockBypassed) plays the input late by exactly the latency the host
// compensates, and switching it in a held note adds no step to the signal's own.
TEST (HostedPlugin, HostBypassKeepsTheTrackInTimeAndSwitchesWithoutAStep)
{
    for (const auto high : { false, true })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto describe = std::to_string ((int) rate) + (high ? " Hz High" : " Hz Standard");
            constexpr int block = 256;
            Hosted hosted (rate, block);
            ASSERT_NE (hosted.plugin, nullptr);
            auto& plugin = *hosted.plugin;
            if (high)
            {
                ASSERT_TRUE (HostedPlugin::setStateAttribute (plugin, StateFormat::qualityAttribute, StateFormat::highQualityValue));
            }
            // Prepares again after the quality has gone in, so the latency read below belongs to
            // the chosen quality and rate.
            plugin.prepareToPlay (rate, block);
            HostedPlugin::pumpMessages (100);
            const auto latency = plugin.getLatencySamples();
            EXPECT_EQ (latency > 100, high && rate != 88200.0) << describe;

            const auto note = [rate] (int i) {
                return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 240.0 * i / rate);
            };
            // Integer division rounds each time down to a whole block, since bypass can change
            // only between process calls. At 44100 Hz, 0.4 s is 17640 samples, or 68 whole blocks,
            // giving 17408.
            const auto bypassAt = (int) (0.4 * rate) / block * block, resumeAt = (int) (0.8 * rate) / block * block;
            const auto total = (int) (1.1 * rate) / block * block;

            std::vector<float> out;
            juce::MidiBuffer midi;
            for (int start = 0; start < total; start += block)
            {
                juce::AudioBuffer<float> buffer (2, block);
                for (int i = 0; i < block; ++i)
                    buffer.setSample (0, i, note (start + i)), buffer.setSample (1, i, note (start + i));

                if (start >= bypassAt && start < resumeAt)
                    plugin.processBlockBypassed (buffer, midi);
                else
                    plugin.processBlock (buffer, midi);

                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }

            // Once faded (10 ms), bypassed is the input at the latency.
            float alignment = 0.0f;
            // Starts 15 ms in, leaving 5 ms of margin after the fade. The note is a pure function
            // of its index, so the delayed input is computed directly instead of being stored.
            for (int i = bypassAt + (int) (0.015 * rate); i < resumeAt; ++i)
                alignment = juce::jmax (alignment, std::abs (out[(size_t) i] - note (i - latency)));
            EXPECT_LE (alignment, 1e-5f) << describe;

            for (const auto at : { bypassAt, resumeAt })
            {
                const auto window = (int) (0.015 * rate), steadyLength = (int) (0.1 * rate);
                // The reference is the larger step of the stretches from 100 ms to 15 ms before
                // the switch and from 15 ms to 100 ms after it, so neither the pedal's steeper
                // waveform nor the bypassed sine is mistaken for a click.
                const auto steady = juce::jmax (SignalMeasures::largestStep (out, at - steadyLength, at - window),
                                                SignalMeasures::largestStep (out, at + window, at + steadyLength));
                const auto around = SignalMeasures::largestStep (out, at - window, at + window);
                EXPECT_LE (around, 1.5f * steady) << describe << (at == bypassAt ? " into bypass" : " out of bypass");
            }
        }
}

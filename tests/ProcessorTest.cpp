/*
 * Runs the processor on test signals as a host or the standalone app would, and checks gain, mix,
 * latency, channel layouts and bypass sample by sample. Many checks rest on one relation: with the
 * pedal off or the mix fully dry, output sample i is input sample i minus the latency, so the
 * tests collect input and output over several blocks and compare them at that offset. Settings are
 * mostly made before prepareToPlay and the latency is read after it, since it depends on the
 * sample rate and the quality. Small local helpers stand in for the surroundings: createAs for a
 * plug-in wrapper, FakeDevice for an audio interface and LatencyCounter for a listening host.
 */
#include "engine/FuzzEngine.h"
#include "processor/DirtHornAudioProcessor.h"
#include "tests/SignalMeasures.h"
#include "tests/TestHelpers.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using TestHelpers::set;
using TestHelpers::testSignal;

// A processor as the given format's wrapper creates it.
std::unique_ptr<DirtHornAudioProcessor> createAs (juce::AudioProcessor::WrapperType type)
{
    // The wrapper type must be in place before construction, because a JUCE processor takes it
    // over in its constructor. Both settings are static and outlive this call, so they go back to
    // undefined afterwards; otherwise processors made later in the same run would take themselves
    // for this format.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<DirtHornAudioProcessor>();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// An audio interface with the given numbers of active inputs and outputs, as the standalone
// app's device manager opens it.
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (int inputs, int outputs) : AudioIODevice ("Fake", "Fake")
    {
        // Sets the lowest bits, one per active channel: 1 input gives binary 1, 2 inputs give
        // binary 11.
        activeInputs.setRange (0, inputs, true);
        activeOutputs.setRange (0, outputs, true);
    }

    // Two names are reported whatever the constructor was given; the active channel sets tell how
    // many channels are in use.
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    // Matches the 256-sample buffers that the standalone test hands to the player.
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeInputs, activeOutputs;
};

// Counts only the change notices that carry the latency flag, so parameter movements and other
// changes leave the count alone.
struct LatencyCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
};
} // namespace

TEST (Processor, PedalOffWithDefaultsPassesTheInputAtTheLatency)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        DirtHornAudioProcessor processor;
        set (processor, "pbypass", 1.0f);
        processor.prepareToPlay (rate, 256);
        const auto latency = processor.getLatencySamples();

        std::vector<float> in, out;
        for (int block = 0; block < 4; ++block)
        {
            // The last argument moves on with the block, 0, 256, 512, 768, so that the delay can
            // be followed across block borders. The input is copied before processing because
            // processBlock overwrites the buffer.
            auto buffer = testSignal (2, 256, block * 256);
            for (int i = 0; i < 256; ++i)
                in.push_back (buffer.getSample (1, i));
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                out.push_back (buffer.getSample (1, i));
        }

        // The comparison is exact: with default gains the switched-off pedal must not alter a
        // single bit. At 48 kHz, with a latency of 4, out[0] to out[3] are zero and out[4] equals
        // in[0].
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < (size_t) latency ? 0.0f : in[i - (size_t) latency]) << rate << " " << i;
    }
}

TEST (Processor, PreGainRampsLinearlyInDecibels)
{
    DirtHornAudioProcessor processor;
    set (processor, "pbypass", 1.0f);
    processor.prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> ones (2, 512);
    // One silent block runs at 0 dB first, so the gain changes in mid-stream and the ramp begins
    // with the first sample of the next block.
    ones.clear();
    processor.processBlock (ones, midi);

    set (processor, "pregain", 12.0f);
    std::vector<float> gains;
    for (int block = 0; block < 6; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        // With a constant input of 1 the output is the gain itself, so the samples can be read
        // directly as the ramp.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 512);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            // Both channels have to follow the same ramp exactly, or the stereo image would shift
            // while the gain moves.
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            gains.push_back (buffer.getSample (0, i));
        }
    }

    // The pedal is off, so what comes out is the gain ramp delayed by the latency (4 samples).
    const auto latency = (size_t) processor.getLatencySamples();
    ASSERT_EQ (latency, 4u);
    gains.erase (gains.begin(), gains.begin() + (long) latency);

    // 12 dB as a factor: 10 to the power 0.6, about 3.981.
    const auto target = std::pow (10.0f, 12.0f * 0.05f);
    // The ramp takes 2400 samples, 50 ms at 48 kHz. Its sample n sits at index n - 1, so n = 1200
    // reads index 1199 and expects 6 dB.
    for (int n = 1; n < 2400; ++n) // sample n of the ramp is at n / 2400 of the way in dB
        ASSERT_NEAR (20.0f * std::log10 (gains[(size_t) n - 1]), 12.0f * (float) n / 2400.0f, 1e-3f) << n;
    // Index 2399 is sample 2400, the end of the ramp. From there the gain must equal the target
    // exactly, so a ramp that stops just short of it fails.
    for (size_t n = 2399; n < gains.size(); ++n)
        ASSERT_EQ (gains[n], target) << n;
}

TEST (Processor, DryMixIsTheInputDelayedByTheLatency)
{
    using Quality = DirtHornAudioProcessor::Quality;
    for (const auto quality : { Quality::standard, Quality::high })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            DirtHornAudioProcessor processor;
            processor.setQuality (quality);
            set (processor, "drywet", 0.0f);
            // Pre-gain and p1 are turned up on purpose: if the fully dry output passed through the
            // gain or took in any of the pedal, the exact comparison below would fail.
            set (processor, "pregain", 20.0f);
            set (processor, "p1", 1.0f);
            processor.prepareToPlay (rate, 480);

            const auto latency = processor.getLatencySamples();
            // Only the standard quality has its latency pinned to the engine's figure. For high,
            // the value that the processor reports is used as the offset, so the test still proves
            // that the report matches the real delay.
            if (quality == Quality::standard)
            {
                EXPECT_EQ (latency, FuzzEngine::latencyFor (rate));
            }

            juce::MidiBuffer midi;
            std::vector<float> in, out;
            for (int block = 0; block < 20; ++block)
            {
                auto buffer = testSignal (2, 480, block * 480);
                for (int i = 0; i < 480; ++i)
                    in.push_back (buffer.getSample (1, i));
                processor.processBlock (buffer, midi);
                for (int i = 0; i < 480; ++i)
                    out.push_back (buffer.getSample (1, i));
            }

            // Starts at the first sample that has a counterpart in the input; a smaller i would
            // make the unsigned index wrap around.
            for (size_t i = (size_t) latency; i < out.size(); ++i)
                ASSERT_EQ (out[i], in[i - (size_t) latency]) << rate << " " << i;
        }
}

TEST (Processor, HalfMixKeepsDryAndWetAligned)
{
    // With the pedal off both halves are the input delayed by the latency (6 at 96 kHz in
    // Standard): no comb.
    using Quality = DirtHornAudioProcessor::Quality;
    for (const auto quality : { Quality::standard, Quality::high })
    {
        DirtHornAudioProcessor processor;
        processor.setQuality (quality);
        set (processor, "drywet", 50.0f);
        set (processor, "pbypass", 1.0f);
        processor.prepareToPlay (96000.0, 512);
        const auto latency = (size_t) processor.getLatencySamples();
        if (quality == Quality::standard)
        {
            EXPECT_EQ (latency, 6u);
        }

        juce::MidiBuffer midi;
        std::vector<float> in, out;
        for (int block = 0; block < 4; ++block)
        {
            auto buffer = testSignal (1 + 1, 512, block * 512);
            for (int i = 0; i < 512; ++i)
                in.push_back (buffer.getSample (0, i));
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 512; ++i)
                out.push_back (buffer.getSample (0, i));
        }

        // Half of the dry signal plus half of the wet one gives back the input only when both are
        // delayed equally; one sample of difference would already colour the sound. The tolerance
        // leaves room for rounding in the sum.
        for (size_t i = latency; i < out.size(); ++i)
            ASSERT_NEAR (out[i], in[i - latency], 1e-6f) << i;
    }
}

TEST (Processor, LatencyIsAnnouncedOnlyWhenItChanges)
{
    DirtHornAudioProcessor processor;
    LatencyCounter counter;
    processor.addListener (&counter);

    processor.prepareToPlay (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    // The first call raises the latency from 0 to 4 and is announced; the second, at the same
    // rate, changes nothing and stays silent.
    EXPECT_EQ (counter.latencyChanges, 1);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (counter.latencyChanges, 2);
    // There is no latency at 44.1 kHz, so going from 4 back to 0 counts as a change as well.
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // Switching the quality during playback announces the new latency at once; asking again for
    // the same quality announces nothing.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (counter.latencyChanges, 3);
    processor.setQuality (DirtHornAudioProcessor::Quality::high);
    EXPECT_EQ (counter.latencyChanges, 4);
    EXPECT_GT (processor.getLatencySamples(), FuzzEngine::latencyFor (48000.0));
    processor.setQuality (DirtHornAudioProcessor::Quality::high);
    EXPECT_EQ (counter.latencyChanges, 4);
    processor.setQuality (DirtHornAudioProcessor::Quality::standard);
    EXPECT_EQ (counter.latencyChanges, 5);
    EXPECT_EQ (processor.getLatencySamples(), FuzzEngine::latencyFor (48000.0));

    // The counter is declared after the processor and so is destroyed before it; without this line
    // the processor would be left with a dangling listener.
    processor.removeListener (&counter);
}

TEST (Processor, OversizedBlocksAndEveryRateStayFinite)
{
    for (const auto quality : { DirtHornAudioProcessor::Quality::standard, DirtHornAudioProcessor::Quality::high })
        for (double rate : { 8000.0, 48000.0, 384000.0 })
        {
            DirtHornAudioProcessor processor;
            processor.setQuality (quality);
            set (processor, "p1", 1.0f);
            processor.prepareToPlay (rate, 64);

            juce::MidiBuffer midi;
            // 1000 samples against the 64 prepared: fifteen full blocks and 40 samples more in a
            // single call.
            auto buffer = testSignal (2, 1000);
            // One channel gets a NaN and the other an infinity, each early in the block, so that
            // they have time to reach filters and delays.
            buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
            processor.processBlock (buffer, midi);

            // The check is made on a clean block that follows: a bad value that stayed in the
            // processor's internal state would come out here.
            auto next = testSignal (2, 64);
            processor.processBlock (next, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE (std::isfinite (next.getSample (c, i)));
        }
}

TEST (Processor, LayoutsProgramsAndFixedAnswers)
{
    using Set = juce::AudioChannelSet;
    using Processor = juce::AudioProcessor;

    // Mono in with stereo out belongs to the standalone app alone. A stereo input into a mono
    // output is what Ardour asks for on a mono track with strict I/O, before passing two channels
    // each way: it is taken, and kept stereo.
    for (const auto type : { Processor::wrapperType_Undefined, Processor::wrapperType_VST3, Processor::wrapperType_LV2,
                             Processor::wrapperType_Standalone })
    {
        const auto standalone = type == Processor::wrapperType_Standalone;
        // A new processor for each format, since the wrapper type is fixed at construction and
        // decides the default input bus.
        const auto processor = createAs (type);
        EXPECT_EQ (processor->getMainBusNumInputChannels(), standalone ? 1 : 2) << type;
        EXPECT_EQ (processor->getMainBusNumOutputChannels(), 2) << type;

        const struct
        {
            Set in, out;
            bool accepted;
        } layouts[] {
            { Set::mono(), Set::mono(), true },         { Set::stereo(), Set::stereo(), true },
            { Set::mono(), Set::stereo(), standalone }, { Set::stereo(), Set::mono(), true },
            { Set::disabled(), Set::stereo(), false },  { Set::create5point1(), Set::create5point1(), false },
        };
        // These only ask whether a layout would be taken; the processor's own layout is changed
        // further down by setBusesLayout.
        for (const auto& l : layouts)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (l.in);
            layout.outputBuses.add (l.out);
            EXPECT_EQ (processor->checkBusesLayoutSupported (layout), l.accepted)
                << type << ": " << l.in.getDescription() << " -> " << l.out.getDescription();
        }

        juce::AudioProcessor::BusesLayout stereoIntoMono;
        stereoIntoMono.inputBuses.add (Set::stereo());
        stereoIntoMono.outputBuses.add (Set::mono());
        ASSERT_TRUE (processor->setBusesLayout (stereoIntoMono)) << type;
        // The request for a mono output succeeds, yet the output bus (false selects outputs) still
        // has two channels.
        EXPECT_EQ (processor->getChannelLayoutOfBus (false, 0), Set::stereo()) << type;
    }

    DirtHornAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Morrask");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi() || processor.producesMidi() || processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // There is a single program, so selecting index 3 leaves 0 current, and the name is the same
    // for an index that does not exist.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (5), "Default");

    // Mono: channel 0 alone carries both gains (with the pedal off and no latency at 44.1 kHz,
    // the output is the input times +6 dB times -18 dB).
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    set (processor, "pbypass", 1.0f);
    set (processor, "pregain", 6.0f);
    set (processor, "postgain", -18.0f);
    // The gains are set before this call and hold from the very first sample, so the loop below
    // needs no allowance for a ramp.
    processor.prepareToPlay (44100.0, 128);
    ASSERT_EQ (processor.getLatencySamples(), 0);
    auto buffer = testSignal (1, 128);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The buffer was processed in place, so the untouched input is generated a second time with
    // the same arguments.
    const auto in = testSignal (1, 128);
    const auto gain = std::pow (10.0f, -12.0f * 0.05f); // 0.2512
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), in.getSample (0, i) * gain, 1e-6f) << i;
    // Guards the loop above, which a silent test signal would pass without proving anything.
    EXPECT_GT (in.getMagnitude (0, 0, 128), 0.1f);
}

TEST (Processor, StandaloneAppPlaysAGuitarOnTheFirstInputOnBothSides)
{
    // The app opens its interface with as many inputs as the processor's main bus has; the
    // player then picks the processor's layout from the device's channels. A plug-in build in the
    // same situation keeps its stereo bus and leaves the right side silent.
    using Processor = juce::AudioProcessor;
    for (const auto type : { Processor::wrapperType_Standalone, Processor::wrapperType_VST3 })
    {
        const auto standalone = type == Processor::wrapperType_Standalone;
        const auto processor = createAs (type);
        // The app build opens one input and the plug-in build two, following the main bus of each
        // processor.
        FakeDevice device (processor->getMainBusNumInputChannels(), 2);
        juce::AudioProcessorPlayer player;
        // The player learns the sample rate, block size and channel counts from the device first,
        // so it can choose the layout and prepare the processor as soon as it receives one.
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (processor.get());

        // The guitar on input 1; input 2, where the device has one, is silent.
        juce::AudioBuffer<float> inputs (2, 256);
        inputs.clear();
        // Only channel 0 is filled; channel 1 keeps the zeros from clear.
        inputs.copyFrom (0, 0, testSignal (1, 256), 0, 0, 256);
        juce::AudioBuffer<float> out (2, 256);
        for (int block = 0; block < 8; ++block)
            player.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), processor->getMainBusNumInputChannels(),
                                                     out.getArrayOfWritePointers(), 2, 256, {});

        // Each callback overwrites the output buffer, so only the last of the eight blocks is
        // measured, well after the start.
        const auto left = out.getMagnitude (0, 0, 256);
        EXPECT_GT (left, 0.01f) << type;
        if (standalone)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
        else
            EXPECT_LT (out.getMagnitude (1, 0, 256), 0.1f * left); // the pedal's own output for silence

        // Detaches the processor from the player while both still exist, as the player does not
        // own it.
        player.setProcessor (nullptr);
    }
}

// What a host may do to its bypass: switch it every block, with blocks of one sample and blocks
// longer than prepared, switch the quality while bypassed, and feed NaN while bypassed. No step
// beyond the signal's own, nothing non-finite, and the bypass stays the input at the latency.
TEST (Processor, HostBypassSurvivesWhatHostsDo)
{
    using Quality = DirtHornAudioProcessor::Quality;
    const auto rate = 48000.0;
    // The note is a function of the absolute position, so the expected value at any sample can be
    // computed without storing the input. At 240 Hz a period is 200 samples and neighbouring
    // samples differ by at most about 0.016.
    const auto note = [rate] (long i) {
        return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 240.0 * (double) i / rate);
    };

    for (const auto quality : { Quality::standard, Quality::high })
    {
        DirtHornAudioProcessor processor;
        processor.setQuality (quality);
        set (processor, "p1", 1.0f);
        processor.prepareToPlay (rate, 64);

        std::vector<float> out;
        long position = 0;
        juce::MidiBuffer midi;
        // Plays n samples and keeps the left channel. The output grows and the position advances
        // by the same n, so an index into out is also a position in the note. With poison set,
        // every third sample is a NaN.
        const auto play = [&] (int n, bool bypassed, bool poison = false) {
            juce::AudioBuffer<float> buffer (2, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, poison && i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : note (position + i));
            bypassed ? processor.processBlockBypassed (buffer, midi) : processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            position += n;
        };
        const auto bypassedIsTheInputAtTheLatency = [&] (const char* after) {
            // Read anew on each call, because a quality switch between calls changes it.
            const auto latency = processor.getLatencySamples();
            for (int k = 0; k < 20; ++k)
                play (64, true);
            // Of the 1280 samples just played only the last 600 are compared; the 680 before them
            // leave time for a fade to finish. A failed ASSERT here leaves only the lambda, and
            // the test goes on.
            for (auto i = out.size() - 600; i < out.size(); ++i)
                ASSERT_NEAR (out[i], note ((long) i - latency), 1e-5f) << after << ", quality " << (int) quality;
        };

        // The steady signals either side: processed, then bypassed.
        for (int k = 0; k < 60; ++k)
            play (64, false);
        for (int k = 0; k < 60; ++k)
            play (64, true);
        // The first 1000 samples are left out as start-up. The rest spans both processed and
        // bypassed sound, so the limit allows for the steep edges that the pedal itself makes.
        const auto steady = SignalMeasures::largestStep (out, 1000, (long) out.size());
        // Taken from the last 2000 of the 3840 bypassed samples, where the plain note plays. This
        // gives a much tighter limit, used for the quality switch, during which the pedal is not
        // heard.
        const auto bypassedSteady = SignalMeasures::largestStep (out, out.size() - 2000, out.size());

        // Toggled every block, blocks from 1 sample to beyond the prepared 64.
        const auto start = out.size();
        // Block lengths mix 1, 37 and 150: k = 0 gives 1, k = 1 gives 37, k = 5 gives 150, and at
        // k = 35 the test for 7 wins, giving 1. Even k is bypassed, so the state flips with each
        // block.
        for (int k = 0; k < 400; ++k)
            play (k % 7 == 0 ? 1 : (k % 5 == 0 ? 150 : 37), k % 2 == 0);
        EXPECT_LE (SignalMeasures::largestStep (out, start, out.size()), 1.5f * steady) << "toggled, quality " << (int) quality;
        bypassedIsTheInputAtTheLatency ("toggled");

        // The quality switched while bypassed: the old delay fades into the new one.
        const auto beforeSwitch = out.size();
        processor.setQuality (quality == Quality::high ? Quality::standard : Quality::high);
        bypassedIsTheInputAtTheLatency ("quality switch");
        // Starts 10 samples before the switch, so that a jump right at the border is measured too.
        EXPECT_LE (SignalMeasures::largestStep (out, beforeSwitch - 10, out.size()), 1.5f * bypassedSteady) << "quality switch";

        // NaN while bypassed is silence, and then the input comes back at the latency.
        play (64, true, true);
        for (auto i = out.size() - 64; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out[i]));
        bypassedIsTheInputAtTheLatency ("NaN");

        // Back out of bypass: the pedal runs again.
        for (int k = 0; k < 40; ++k)
            play (64, false);
        float difference = 0.0f;
        // Compares the end of the output with the delayed input. A clear difference is wanted this
        // time: it shows that the pedal is shaping the sound again and the bypass has not stuck.
        for (auto i = out.size() - 600; i < out.size(); ++i)
            difference = juce::jmax (difference, std::abs (out[i] - note ((long) i - processor.getLatencySamples())));
        EXPECT_GT (difference, 0.05f);
    }
}

/*
 * Runs the audio code with an AudioThreadWatch open and expects counts of zero, for the whole
 * processor and for the rate bridge alone. Setup and host actions such as automation stay outside
 * the watch in the processor test, so just the processing calls are measured. A further test
 * allocates and locks on purpose, which shows that the zeros elsewhere come from the code and not
 * from a watch that sees nothing.
 */
#include "engine/SincRateBridge.h"
#include "processor/DirtHornAudioProcessor.h"
#include "tests/realtime/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// processBlock and processBlockBypassed must neither allocate, free nor lock, whatever the rate,
// layout, quality, pedal or host bypass state, automation, quality switch or a state load between
// blocks.
TEST (RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
    // A fixed seed, so a failing sequence of block lengths and knob values comes back on the next
    // run.
    std::mt19937 random (7);
    using Quality = DirtHornAudioProcessor::Quality;

    // 2 qualities, 5 rates and 2 layouts make 20 combinations, each with a fresh processor.
    for (const auto quality : { Quality::standard, Quality::high })
        for (const double rate : { 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int channels : { 1, 2 })
            {
                DirtHornAudioProcessor processor;
                processor.setQuality (quality);
                juce::AudioProcessor::BusesLayout layout;
                const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                layout.inputBuses.add (set);
                layout.outputBuses.add (set);
                ASSERT_TRUE (processor.setBusesLayout (layout));
                processor.prepareToPlay (rate, 256);

                // Taken once before the loop and loaded again later, so each load throws back the
                // parameters that automation has moved since.
                juce::MemoryBlock state;
                processor.getStateInformation (state);

                juce::AudioBuffer<float> buffer (channels, 600);
                juce::MidiBuffer midi;
                std::uniform_int_distribution<int> length (1, 600); // some beyond the prepared 256
                std::uniform_real_distribution<float> knob (0.0f, 1.0f);

                // The counters are shared by the whole program, so the last combination's counts
                // must be cleared first.
                AudioThreadWatch::resetCounts();

                for (int block = 0; block < 200; ++block)
                {
                    // Automation and a state load happen between blocks, as a host's other threads do.
                    for (auto* id : { "p0", "p1", "pregain", "postgain", "drywet" })
                        processor.parameters.getParameter (id)->setValueNotifyingHost (knob (random));
                    // Off for blocks 0 to 19, on for 20 to 39, and so on.
                    processor.parameters.getParameter ("pbypass")->setValueNotifyingHost (block % 40 < 20 ? 0.0f : 1.0f);
                    // Loads fall on blocks 25, 75, 125 and 175, quality switches on 35, 105 and
                    // 175, so block 175 gets both at once.
                    if (block % 50 == 25)
                        processor.setStateInformation (state.getData(), (int) state.getSize());
                    if (block % 70 == 35)
                        processor.setQuality (processor.getQuality() == Quality::high ? Quality::standard : Quality::high);

                    const auto n = length (random);
                    // The last argument lets the buffer keep the memory it was given for 600
                    // samples.
                    buffer.setSize (channels, n, false, false, true);
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (block * 600 + i)));

                    // The host's bypass comes and goes too.
                    {
                        // The watch lives just for this scope, so the automation, state load and
                        // quality switch above are not counted, but any work they leave for the
                        // next block is.
                        AudioThreadWatch watch;
                        // Twelve blocks in thirty take the host's bypass. Against the pedal's
                        // cycle of forty this gives all four pairings: block 0 has only the
                        // host's, 12 neither, 20 only the pedal's and 30 both.
                        if (block % 30 < 12)
                            processor.processBlockBypassed (buffer, midi);
                        else
                            processor.processBlock (buffer, midi);
                    }
                }

                // Read once after all 200 blocks, so a failure names the combination but not the
                // block.
                EXPECT_EQ (AudioThreadWatch::allocations(), 0)
                    << rate << " Hz, " << channels << " channels, quality " << (int) quality;
                EXPECT_EQ (AudioThreadWatch::frees(), 0) << rate << " Hz, " << channels << " channels, quality " << (int) quality;
                EXPECT_EQ (AudioThreadWatch::locks(), 0) << rate << " Hz, " << channels << " channels, quality " << (int) quality;
            }
}

TEST (RealtimeSafety, TheWatchSeesAllocationsAndLocks)
{
    AudioThreadWatch::resetCounts();
    {
        AudioThreadWatch watch;
        auto* p = new std::vector<int> (100);
        delete p;
        std::mutex mutex;
        mutex.lock();
        mutex.unlock();
    }
    // Two each: the vector object and its storage for 100 ints are allocated and freed separately.
    // The mutex counts one, for lock() alone.
    EXPECT_EQ (AudioThreadWatch::allocations(), 2);
    EXPECT_EQ (AudioThreadWatch::frees(), 2);
    EXPECT_EQ (AudioThreadWatch::locks(), 1);
}

// The band-limited rate bridge alone, including its interpolated filters (47999 Hz) and reset.
TEST (RealtimeSafety, SincRateBridgeNeverAllocatesOrLocks)
{
    for (const double rate : { 22050.0, 47999.0, 48000.0, 384000.0 })
    {
        SincRateBridge bridge;
        ASSERT_TRUE (bridge.prepare (rate, 44100.0, 256));
        // Sized for the largest block before the watch opens; maxModelSamples gives the room that
        // 256 input samples can need at the model's rate.
        std::vector<float> audio (256), model ((std::size_t) bridge.maxModelSamples (256));
        std::mt19937 random (3);
        std::uniform_int_distribution<int> length (1, 256);

        AudioThreadWatch::resetCounts();
        {
            // Covers the whole loop here, so nothing inside it may allocate, the test's own code
            // included.
            AudioThreadWatch watch;
            for (int block = 0; block < 400; ++block)
            {
                const auto n = length (random);
                for (int i = 0; i < n; ++i)
                    audio[(std::size_t) i] = 0.5f * std::sin (0.01f * (float) (block * 256 + i));
                // The number of model samples `m` is whatever toModel returns for this block; all
                // of them go back through fromModel, which is asked for the same `n` samples that
                // came in.
                const auto m = bridge.toModel (audio.data(), n, model.data());
                bridge.fromModel (model.data(), m, audio.data(), n);
                // Done once midway with the watch still open, so reset() is held to the same rule
                // and the bridge then has to carry on from it.
                if (block == 200)
                    bridge.reset();
            }
        }
        EXPECT_EQ (AudioThreadWatch::allocations(), 0) << rate << " Hz";
        EXPECT_EQ (AudioThreadWatch::frees(), 0) << rate << " Hz";
        EXPECT_EQ (AudioThreadWatch::locks(), 0) << rate << " Hz";
    }
}

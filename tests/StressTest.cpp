#include "processor/DirtHornAudioProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
using TestHelpers::set;

bool isHealthy (float x)
{
    return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL;
}

std::vector<float> renderInBlocks (double rate, int maxBlock, const std::vector<int>& lengths, const std::vector<float>& input)
{
    DirtHornAudioProcessor processor;
    set (processor, "p1", 0.8f);
    set (processor, "drywet", 70.0f);
    set (processor, "pregain", 6.0f);
    processor.prepareToPlay (rate, maxBlock);

    std::vector<float> out;
    juce::MidiBuffer midi;
    size_t position = 0;
    for (size_t b = 0; position < input.size(); ++b)
    {
        const auto n = (int) std::min ((size_t) lengths[b % lengths.size()], input.size() - position);
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, input[position + (size_t) i]), buffer.setSample (1, i, input[position + (size_t) i]);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
        position += (size_t) n;
    }
    return out;
}

// A host's automation thread: random parameters set to random values with short random pauses,
// until running turns false.
std::thread automateFromAnotherThread (DirtHornAudioProcessor& processor, const std::atomic<bool>& running, unsigned int seed,
                                       unsigned int maxPauseMicroseconds)
{
    return std::thread ([&processor, &running, seed, maxPauseMicroseconds] {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const char* ids[] { "p0", "p1", "pregain", "postgain", "drywet", "pbypass" };
        while (running)
        {
            processor.parameters.getParameter (ids[random() % 6])->setValueNotifyingHost (value (random));
            std::this_thread::sleep_for (std::chrono::microseconds (random() % maxPauseMicroseconds));
        }
    });
}
} // namespace

// How the host cuts the stream into blocks must not be audible: with settings held, any block
// pattern gives exactly the same output as one steady block size.
TEST (Stress, BlockBoundariesLeaveNoTrace)
{
    std::vector<float> input (20000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.6f * std::sin (0.013f * (float) i) * std::sin (0.0007f * (float) i);

    std::mt19937 random (3);
    for (const double rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        const auto reference = renderInBlocks (rate, 512, { 512 }, input);
        std::vector<int> lengths;
        std::uniform_int_distribution<int> length (1, 900); // up to beyond the prepared size
        for (int i = 0; i < 500; ++i)
            lengths.push_back (length (random));

        const auto ragged = renderInBlocks (rate, 512, lengths, input);
        ASSERT_EQ (ragged.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ (ragged[i], reference[i]) << rate << " Hz, sample " << i;
    }
}

// Abusive input: the output stays finite and bounded, and the pedal plays normally as soon as the
// input is ordinary again.
TEST (Stress, HostileInputIsSurvived)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        std::function<float (int)> signal;
    } inputs[] {
        { "NaN", [] (int) { return std::numeric_limits<float>::quiet_NaN(); } },
        { "+inf", [inf] (int) { return inf; } },
        { "-inf", [inf] (int) { return -inf; } },
        { "1e30", [] (int i) { return i % 2 ? 1e30f : -1e30f; } },
        { "DC", [] (int) { return 1.0f; } },
        { "full-scale square", [] (int i) { return (i / 50) % 2 ? 1.0f : -1.0f; } },
        { "silence", [] (int) { return 0.0f; } },
    };

    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& [name, signal] : inputs)
        {
            DirtHornAudioProcessor processor;
            set (processor, "p1", 1.0f);
            set (processor, "p0", 1.0f);
            set (processor, "pregain", 48.0f);
            set (processor, "drywet", 50.0f);
            processor.prepareToPlay (rate, 256);
            juce::MidiBuffer midi;

            for (int block = 0; block < 40; ++block)
            {
                const bool hostile = block < 20;
                juce::AudioBuffer<float> buffer (2, 256);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (c, i, hostile ? signal (block * 256 + i) : 0.1f * std::sin (0.05f * (float) i));
                processor.processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                    {
                        const auto y = buffer.getSample (c, i);
                        ASSERT_TRUE (isHealthy (y)) << name << " block " << block << " sample " << i;
                        // Wet: the network's bound (a few units) after +0 dB post gain; dry: the
                        // input, whose non-finite samples were silenced, up to 1e30 halved, which
                        // the dry path's latency carries a few samples into the next block.
                        if (block > 20 || std::string (name) != "1e30")
                        {
                            ASSERT_LT (std::abs (y), 100.0f) << name;
                        }
                    }
            }
        }
}

// The host's threads at work together: audio with changing block lengths and re-preparation,
// automation from another thread, state saved and loaded from a third.
TEST (Stress, AutomationAndStateFromOtherThreadsWhileAudioRuns)
{
    DirtHornAudioProcessor processor;
    std::atomic<bool> running { true };

    auto automation = automateFromAnotherThread (processor, running, 11, 300);

    std::thread persistence ([&] {
        while (running)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::mt19937 random (5);
    const double rates[] { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
    juce::MidiBuffer midi;
    long samples = 0;

    for (int round = 0; round < 12; ++round)
    {
        const auto rate = rates[random() % 8];
        const auto maxBlock = 1 + (int) (random() % 1024);
        processor.prepareToPlay (rate, maxBlock);

        for (int block = 0; block < 150; ++block)
        {
            const auto n = 1 + (int) (random() % (size_t) (maxBlock + maxBlock / 2));
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.8f * std::sin (0.002f * (float) (samples + i) * (float) (c + 1)));
            processor.processBlock (buffer, midi);
            samples += n;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (isHealthy (buffer.getSample (c, i))) << rate << " Hz";
        }
    }

    running = false;
    automation.join();
    persistence.join();

    for (auto* parameter : processor.getParameters())
    {
        const auto v = parameter->getValue();
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
    }
}

// The window opened and closed over and over on the message thread while audio runs and another
// thread automates the knobs the window shows.
TEST (Stress, EditorOpensAndClosesWhileAudioRuns)
{
    DirtHornAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };

    std::thread audio ([&] {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 256);
        for (int block = 0; running; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (block * 256 + i)));
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (isHealthy (buffer.getSample (0, i)));
        }
    });

    auto automation = automateFromAnotherThread (processor, running, 9, 400);

    for (int round = 0; round < 10; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // attachments catch up
    }

    running = false;
    audio.join();
    automation.join();
}

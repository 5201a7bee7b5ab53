/*
 * Runs the audio processor, the rate bridge and the LV2 shell through long series of randomly
 * sized blocks and expects zero heap allocations, frees and mutex locks while a watch is open. The
 * counts are static, so a test zeroes them after its setup, lets them add up over its blocks and
 * reads them at the end; a single allocation in one block is enough to fail. Work that may
 * allocate, such as preparing, loading state or switching quality, stays outside the watch's
 * scope. One further test makes known allocations and locks to show that the counters move at all.
 */
#include "engine/SincRateBridge.h"
#include "processor/DirtHornAudioProcessor.h"
#include "processor/Lv2Plugin.h"
#include "tests/lv2/UridMap.h"
#include "tests/realtime/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

// processBlock and processBlockBypassed must neither allocate, free nor lock, whatever the rate,
// layout, quality, pedal or host bypass state, automation, quality switch or a state load between
// blocks.
TEST (RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
    // The fixed seed repeats the same sequence on every run. The engine is shared by the 20
    // combinations (2 qualities, 5 rates, 2 layouts), so a combination's block lengths and knob
    // values depend on those that ran before it.
    std::mt19937 random (7);
    using Quality = DirtHornAudioProcessor::Quality;

    for (const auto quality : { Quality::standard, Quality::high })
        for (const double rate : { 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int channels : { 1, 2 })
            {
                DirtHornAudioProcessor processor;
                // Quality and layout are set before prepareToPlay, so that preparation already
                // knows both.
                processor.setQuality (quality);
                juce::AudioProcessor::BusesLayout layout;
                const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                layout.inputBuses.add (set);
                layout.outputBuses.add (set);
                ASSERT_TRUE (processor.setBusesLayout (layout));
                processor.prepareToPlay (rate, 256);

                // Taken once, before any automation, so the loads in the loop return to these
                // first settings.
                juce::MemoryBlock state;
                processor.getStateInformation (state);

                juce::AudioBuffer<float> buffer (channels, 600);
                juce::MidiBuffer midi;
                std::uniform_int_distribution<int> length (1, 600); // some beyond the prepared 256
                std::uniform_real_distribution<float> knob (0.0f, 1.0f);

                // Setup allocates freely; the counts start from zero only here.
                AudioThreadWatch::resetCounts();

                for (int block = 0; block < 200; ++block)
                {
                    // Automation and a state load happen between blocks, as a host's other threads do.
                    for (auto* id : { "p0", "p1", "pregain", "postgain", "drywet" })
                        processor.parameters.getParameter (id)->setValueNotifyingHost (knob (random));
                    processor.parameters.getParameter ("pbypass")->setValueNotifyingHost (block % 40 < 20 ? 0.0f : 1.0f);
                    // Loads fall on blocks 25, 75, 125 and 175, quality switches on 35, 105 and
                    // 175. Block 175 gets both, the load first, so the switch starts from whatever
                    // quality the load left.
                    if (block % 50 == 25)
                        processor.setStateInformation (state.getData(), (int) state.getSize());
                    if (block % 70 == 35)
                        processor.setQuality (processor.getQuality() == Quality::high ? Quality::standard : Quality::high);

                    const auto n = length (random);
                    // The last argument lets the buffer keep its first 600-sample memory for
                    // shorter blocks.
                    buffer.setSize (channels, n, false, false, true);
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (block * 600 + i)));

                    // The host's bypass comes and goes too.
                    {
                        // The inner braces close the watch right after the call, so the parameter
                        // changes and the buffer filling of the next block are not counted.
                        AudioThreadWatch watch;
                        // With the pedal's own bypass changing every 20 blocks, the first 40 cover
                        // all four pairings: 0-11 host bypass with pbypass 0, 12-19 neither, 20-29
                        // pbypass alone, 30-39 both.
                        if (block % 30 < 12)
                            processor.processBlockBypassed (buffer, midi);
                        else
                            processor.processBlock (buffer, midi);
                    }
                }

                EXPECT_EQ (AudioThreadWatch::allocations(), 0)
                    << rate << " Hz, " << channels << " channels, quality " << (int) quality;
                EXPECT_EQ (AudioThreadWatch::frees(), 0) << rate << " Hz, " << channels << " channels, quality " << (int) quality;
                EXPECT_EQ (AudioThreadWatch::locks(), 0) << rate << " Hz, " << channels << " channels, quality " << (int) quality;
            }
}

// The other tests expect zeros, which counters that never moved would also give; here known
// operations must produce exact counts.
TEST (RealtimeSafety, TheWatchSeesAllocationsAndLocks)
{
    AudioThreadWatch::resetCounts();
    {
        AudioThreadWatch watch;
        // Two allocations: the vector object itself and its storage for 100 ints. The delete gives
        // back both.
        auto* p = new std::vector<int> (100);
        delete p;
        std::mutex mutex;
        mutex.lock();
        mutex.unlock();
    }
    EXPECT_EQ (AudioThreadWatch::allocations(), 2);
    EXPECT_EQ (AudioThreadWatch::frees(), 2);
    // Only locking is counted, so the unlock adds nothing.
    EXPECT_EQ (AudioThreadWatch::locks(), 1);
}

// The band-limited rate bridge alone, including its interpolated filters (47999 Hz) and reset.
TEST (RealtimeSafety, SincRateBridgeNeverAllocatesOrLocks)
{
    for (const double rate : { 22050.0, 47999.0, 48000.0, 384000.0 })
    {
        SincRateBridge bridge;
        ASSERT_TRUE (bridge.prepare (rate, 44100.0, 256));
        // The model side can need more room than the host side: 256 samples at 22050 Hz last as
        // long as 512 at 44100 Hz. Both buffers are sized before the counts are reset.
        std::vector<float> audio (256), model ((std::size_t) bridge.maxModelSamples (256));
        std::mt19937 random (3);
        std::uniform_int_distribution<int> length (1, 256);

        AudioThreadWatch::resetCounts();
        {
            // This watch spans the whole loop, so anything added to the loop body is counted along
            // with the bridge.
            AudioThreadWatch watch;
            for (int block = 0; block < 400; ++block)
            {
                const auto n = length (random);
                for (int i = 0; i < n; ++i)
                    audio[(std::size_t) i] = 0.5f * std::sin (0.01f * (float) (block * 256 + i));
                // The number of model samples varies from block to block, so the returned count,
                // not one worked out from the rates, goes on to fromModel, which is asked for n
                // host samples again.
                const auto m = bridge.toModel (audio.data(), n, model.data());
                bridge.fromModel (model.data(), m, audio.data(), n);
                if (block == 200)
                    bridge.reset();
            }
        }
        EXPECT_EQ (AudioThreadWatch::allocations(), 0) << rate << " Hz";
        EXPECT_EQ (AudioThreadWatch::frees(), 0) << rate << " Hz";
        EXPECT_EQ (AudioThreadWatch::locks(), 0) << rate << " Hz";
    }
}

// The LV2 shell's run(): port moves (out of range and not finite among them), the host's bypass,
// blocks longer than the host announced, and state loads and saves between blocks.
TEST (RealtimeSafety, Lv2RunNeverAllocatesOrLocks)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        // The map's handle is the address of this object, so it must stay in place while the
        // plug-in may use the map.
        UridMap urids;
        std::int32_t maxBlock = 256;
        // The entry with a zero key and a null value ends the array.
        LV2_Options_Option options[] { { LV2_OPTIONS_INSTANCE, 0, urids.map.map (urids.map.handle, LV2_BUF_SIZE__maxBlockLength),
                                         sizeof (maxBlock), urids.map.map (urids.map.handle, LV2_ATOM__Int), &maxBlock },
                                       { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature mapFeature { LV2_URID__map, &urids.map }, optionsFeature { LV2_OPTIONS__options, options };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, nullptr };

        auto plugin = Lv2Plugin::create (rate, features);
        ASSERT_NE (plugin, nullptr);

        std::vector<std::vector<float>> audio (4, std::vector<float> (600));
        // Indexed by port number like the ports themselves, so the entries below firstParameter go
        // unused.
        std::array<float, Lv2Ports::count> controls {};
        for (std::uint32_t p = 0; p < Lv2Ports::count; ++p)
            plugin->connectPort (p, p < Lv2Ports::firstParameter ? audio[p].data() : &controls[p]);
        // The host may run a plug-in in place.
        plugin->connectPort (Lv2Ports::audioOut2, audio[Lv2Ports::audioIn2].data());
        plugin->activate();

        struct Saved
        {
            LV2_URID key, type;
            std::string text;
        } saved { urids.map.map (urids.map.handle, JucePlugin_LV2URI ":StateString"),
                  urids.map.map (urids.map.handle, LV2_ATOM__String),
                  {} };
        // Neither callback captures anything, which lets them convert to the C function pointers
        // LV2 takes; the saved text travels through the handle.
        const auto store =
            [] (LV2_State_Handle h, std::uint32_t, const void* value, std::size_t size, std::uint32_t, std::uint32_t) {
            // Copies the bytes, as LV2 only promises the value for the duration of the call.
            static_cast<Saved*> (h)->text.assign (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        const auto retrieve = [] (LV2_State_Handle h, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                  std::uint32_t*) -> const void* {
            const auto& s = *static_cast<const Saved*> (h);
            if (key != s.key || s.text.empty())
                return nullptr;
            *size = s.text.size();
            *type = s.type;
            // Points into the saved text, so it holds until the next save replaces it.
            return s.text.c_str();
        };

        std::mt19937 random (11);
        std::uniform_int_distribution<int> length (1, 600);
        std::uniform_real_distribution<float> value (-200.0f, 200.0f);
        const float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.5f };
        AudioThreadWatch::resetCounts();

        for (int block = 0; block < 300; ++block)
        {
            // Controls change every third block and hold in between. Multiples of nine take the
            // odd values in turn: block 0 NaN, 9 infinity, 18 minus infinity, 27 0.5, 36 NaN
            // again. The others draw from -200 to 200.
            for (std::uint32_t p = Lv2Ports::firstParameter; p < Lv2Ports::enabled; ++p)
                if (block % 3 == 0)
                    controls[p] = block % 9 == 0 ? odd[(block / 9) % 4] : value (random);
            controls[Lv2Ports::enabled] = block % 40 < 25 ? 1.0f : 0.0f;

            // The first save, at block 20, comes before the first restore, at 45, so retrieve has
            // a text to return.
            if (block % 50 == 20)
                plugin->save (store, &saved);
            if (block % 50 == 45)
                plugin->restore (retrieve, &saved);
            plugin->announcePortChanges();

            const auto n = (std::uint32_t) length (random);
            // Refilled for every block, because the second output writes over the second input's
            // buffer.
            for (auto& channel : audio)
                for (std::uint32_t i = 0; i < n; ++i)
                    channel[i] = 0.5f * std::sin (0.01f * (float) (block * 600 + (int) i));

            // Opened last, so that of all the calls to the plug-in only run() is counted.
            AudioThreadWatch watch;
            plugin->run (n);
        }

        EXPECT_EQ (AudioThreadWatch::allocations(), 0) << rate << " Hz";
        EXPECT_EQ (AudioThreadWatch::frees(), 0) << rate << " Hz";
        EXPECT_EQ (AudioThreadWatch::locks(), 0) << rate << " Hz";
    }
}

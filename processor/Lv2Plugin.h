#pragma once

#include "processor/Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace juce
{
class MessageThread;
}

// One LV2 instance of the plug-in's processor: the parameters as control ports, read once per
// block, the host's bypass and latency as ports of their own, and the processor's state block
// as the LV2 state, under the key JUCE's wrapper used, so that sessions saved with that wrapper
// load unchanged.
class Lv2Plugin
{
public:
    // Null when the host lacks a required feature (URID map).
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connectPort (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // Hands the values that came in through the ports to the processor's listeners (its saved
    // tree, an open window). Not for the audio thread.
    void announcePortChanges();

    // The last value run() took from a parameter's port; before the first, its default, which is
    // what a host sets a port to unless it has a saved value.
    float lastPortValue (ParameterTable::Index parameter) const noexcept;

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    juce::RangedAudioParameter& getParameter (ParameterTable::Index parameter) noexcept
    {
        return *parameters[(std::size_t) parameter];
    }

    // JUCE's base-64 text of a state block, or false when the text is not one of a plausible size.
    static bool decodeBlock (const char* text, std::size_t size, juce::MemoryBlock& block);

private:
    Lv2Plugin (double sampleRate, const LV2_URID_Map& map, const LV2_Log_Log* log, int maximumBlockSize);

    void loadDefaults (const char* why);

    // The processor's timers and asynchronous callbacks run on JUCE's message thread, which is not
    // the host's: it is made and deleted while that thread is held, never in one of its callbacks.
    struct MessageLockedDelete
    {
        void operator() (juce::AudioProcessor* processor) const;
    };

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::SharedResourcePointer<juce::MessageThread> messageThread;
    const double sampleRate;
    const int maximumBlockSize;
    LV2_Log_Logger logger {};
    LV2_URID stateKey = 0, programKey = 0, stringType = 0, intType = 0;

    std::unique_ptr<juce::AudioProcessor, MessageLockedDelete> processor;
    std::array<juce::RangedAudioParameter*, ParameterTable::count> parameters {};
    juce::MemoryBlock defaultState;

    std::array<float*, Lv2Ports::count> ports {};
    std::array<std::atomic<float>, ParameterTable::count> lastPortValues;
    std::array<std::atomic<bool>, ParameterTable::count> changedByPort {};
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE (Lv2Plugin)
};

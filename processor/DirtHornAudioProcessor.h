#pragma once

#include "engine/ConversionQuality.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "processor/HostBypass.h"
#include "processor/SavedState.h"
#include "processor/WindowZoom.h"

#include <array>
#include <atomic>
#include <memory>

class FlexyParameter;
class FuzzEngine;

// The host-facing processor: pre gain, the pedal, post gain and the dry/wet mix around it, the
// six parameters and the saved state.
class DirtHornAudioProcessor : public juce::AudioProcessor
{
public:
    // The release's version, written into every saved state.
    static constexpr int pluginVersion = SavedState::currentVersion;

    DirtHornAudioProcessor();
    ~DirtHornAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    // While the host bypasses the plug-in it calls this instead of processBlock: the input comes
    // out late by the reported latency, as the processed signal does, so the track stays in time.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The rate-conversion quality: saved with the project, not a host parameter. Any thread but
    // the audio thread; tells the host the new latency.
    using Quality = ConversionQuality;
    void setQuality (Quality quality);
    Quality getQuality() const noexcept;

    // The window's size in percent (WindowZoom): saved with the project, so that the window opens
    // as the user left it. Any thread.
    void setWindowZoom (int percent);
    int getWindowZoom() const noexcept;

    juce::AudioProcessorValueTreeState parameters;

protected:
    bool applyBusLayouts (const BusesLayout& layouts) override;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static bool isStereoIntoMono (const BusesLayout& layouts);

    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void processPiece (juce::AudioBuffer<float>& piece);
    float wetProportion() const noexcept;
    static void applyGain (juce::AudioBuffer<float>& buffer, int numChannels,
                           std::array<juce::SmoothedValue<float>, 2>& smoothers, float targetDecibels) noexcept;

    std::unique_ptr<FuzzEngine> engine;

    FlexyParameter* preGainParameter = nullptr;
    FlexyParameter* postGainParameter = nullptr;
    FlexyParameter* dryWetParameter = nullptr;

    std::array<juce::SmoothedValue<float>, 2> preGainSmoothers, postGainSmoothers;
    juce::dsp::DryWetMixer<float> dryWetMixer;
    HostBypass hostBypass;
    bool bypassedByHost = false; // what the last block was: kept across a prepare

    int preparedBlockSize = 0;
    int mixerLatency = 0;
    std::atomic<int> windowZoom { WindowZoom::standard };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirtHornAudioProcessor)
};

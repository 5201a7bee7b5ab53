#pragma once

#include "editor/DirtHornComponent.h"
#include "editor/SmallTextOverlay.h"
#include "editor/TopMenuComponent.h"
#include "editor/UpdateOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class DirtHornAudioProcessor;

// The plug-in window: the pedal panel, the top bar over it, "PEDAL OFF" while the pedal is
// switched off and, for ten seconds after opening, the notice of a newer version.
class DirtHornAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::MultiTimer
{
public:
    enum TimerId
    {
        hideUpdateTimer = 2,
        bypassPollTimer = 3
    };

    // Runs the update check against the configured service.
    DirtHornAudioProcessorEditor (DirtHornAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);

    // Takes the update check to run, so that the window can be built without a network.
    DirtHornAudioProcessorEditor (DirtHornAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                                  const std::function<int()>& updateCheck);

    ~DirtHornAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback (int timerId) override;

    std::unique_ptr<DirtHornComponent> pedalPanel;
    std::unique_ptr<TopMenuComponent> topBar;
    juce::AudioProcessorValueTreeState& parameters;
    float scale;
    DirtHornAudioProcessor& audioProcessor;
    SmallTextOverlay pedalOffOverlay;
    UpdateOverlay updateOverlay;

    // "HQ" in the bottom-left corner: lit while the High quality conversion is on.
    juce::TextButton qualityButton;

private:
    void showQuality();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirtHornAudioProcessorEditor)
};

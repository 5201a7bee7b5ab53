#pragma once

#include "editor/DirtHornComponent.h"
#include "editor/PrimaryClickButton.h"
#include "editor/KnobReadout.h"
#include "editor/RepaintFallback.h"
#include "editor/SmallTextOverlay.h"
#include "editor/TopMenuComponent.h"
#include "editor/UpdateOverlay.h"
#include "processor/WindowZoom.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class DirtHornAudioProcessor;

// The plug-in window: the pedal panel, the top bar over it, "PEDAL OFF" while the pedal is
// switched off and, for ten seconds after opening, the notice of a newer version. The window
// comes in three sizes (a right click on the pedal or the bar offers them); the larger ones are
// the standard window drawn through a scaling transform, so the pictures, rendered at 8 pixels per
// layout unit, stay sharp.
class DirtHornAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::MultiTimer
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
    void mouseDown (const juce::MouseEvent& e) override;

    // The window's size in percent (WindowZoom): resizes the window, which tells the host, and
    // keeps the choice in the processor.
    void setZoom (int percent);
    int getZoom() const noexcept { return zoom; }
    void showZoomMenu();

    std::unique_ptr<DirtHornComponent> pedalPanel;
    std::unique_ptr<TopMenuComponent> topBar;
    juce::AudioProcessorValueTreeState& parameters;
    float scale;
    DirtHornAudioProcessor& audioProcessor;
    SmallTextOverlay pedalOffOverlay;
    UpdateOverlay updateOverlay;

    // "HQ" in the bottom-left corner: lit while the High quality conversion is on.
    PrimaryClickButton<juce::TextButton> qualityButton;

    // Values while the knobs are turned: Volume, Fuzz, In, Out, Mix (EditorLayout::readouts).
    std::array<std::unique_ptr<KnobReadout>, 5> readouts;

private:
    void showQuality();
    void applyZoom (int percent);

    int zoom = WindowZoom::standard;

    // Draws the window where the display's vertical blank does not arrive (Wine).
    RepaintFallback repaintFallback { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirtHornAudioProcessorEditor)
};

#pragma once

#include "editor/BaseEditorComponent.h"
#include "editor/PrimaryClickButton.h"
#include "editor/SpriteKnobLookAndFeel.h"
#include "editor/StatusLed.h"

#include <array>
#include <memory>

class FlexyParameter;

// The pedal: its rendered picture, the Volume ("p0") and Fuzz ("p1") knobs drawn from sprite
// sheets, and the footswitch that toggles "pbypass". Laid out on the unit grid of EditorLayout.json.
class DirtHornComponent : public BaseEditorComponent, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    DirtHornComponent (DirtHornAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, float scale);
    ~DirtHornComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    // Lights the LED from "pbypass". The editor calls it as it polls the parameter; the
    // footswitch, at once.
    void showBypass();

    FlexyParameter* bypassParameter = nullptr;
    juce::Image background;
    // Declared so that each attachment goes before its knob, and the look-and-feels (detached in
    // the destructor) before the knobs.
    std::array<juce::Slider, 2> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 2> knobAttachments;
    std::array<SpriteKnobLookAndFeel, 2> knobLookAndFeels;
    PrimaryClickButton<juce::ImageButton> footswitch;
    StatusLed statusLed;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirtHornComponent)
};

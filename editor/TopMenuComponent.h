#pragma once

#include "editor/MainLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The dark strip across the top of the window: logo, title and the In, Out and Mix knobs. Their
// values are shown by the editor's readouts.
class TopMenuComponent : public juce::Component
{
public:
    TopMenuComponent (juce::AudioProcessorValueTreeState& parameters, float scale);

    void paint (juce::Graphics& g) override;
    void resized() override;

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    juce::AudioProcessorValueTreeState& parameters;
    const float scale;
    // Declared before the knobs so that it outlives them.
    MainLookAndFeel knobLookAndFeel;
    std::unique_ptr<juce::Drawable> logo;
    juce::Label titleLabel;
    juce::Label inLabel;
    juce::Slider preGainSlider;
    std::unique_ptr<Attachment> preGainAttachment;
    juce::Label outLabel;
    juce::Slider postGainSlider;
    std::unique_ptr<Attachment> postGainAttachment;
    juce::Label mixLabel;
    juce::Slider mixSlider;
    std::unique_ptr<Attachment> mixAttachment;

private:
    void setUpKnob (juce::Slider& knob, std::unique_ptr<Attachment>& attachment, const juce::String& parameterId,
                    const juce::String& suffix);
    void setUpLabel (juce::Label& label, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopMenuComponent)
};

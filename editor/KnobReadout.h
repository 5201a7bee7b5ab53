#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A knob's value in its own units, in a small dark box near the knob: shown while the knob is
// hovered, dragged or turned by the wheel or keys, and a moment longer. Changes that come from the
// host (automation, a loaded project) update a shown readout but never bring one up. Display only:
// what hosts see of the parameter is the parameter's own text.
class KnobReadout : public juce::Component, private juce::Slider::Listener, private juce::Timer
{
public:
    using Format = std::function<juce::String (double value)>;

    KnobReadout (juce::Slider& knob, Format format, float textHeight);
    ~KnobReadout() override;

    juce::String getText() const { return text; }
    void paint (juce::Graphics& g) override;

    // The knob's pointer, which the readout follows as one of the knob's mouse listeners.
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // How long a readout stays after the knob was let go or left.
    static constexpr int lingerMilliseconds = 900;

    // "-12.5 dB", "0.0 dB", "+3.0 dB"; "42 %".
    static juce::String decibels (double value);
    static juce::String percent (double value);

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void timerCallback() override;

    void show();
    void hideUnlessHeld();
    void refreshText();

    juce::Slider& knob;
    const Format format;
    const float textHeight;
    juce::String text;
    bool hovering = false, dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobReadout)
};

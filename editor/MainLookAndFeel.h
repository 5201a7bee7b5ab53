#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The top bar's small vector knob: a thin grey circle with a yellow pointer bar.
class MainLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MainLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainLookAndFeel)
};

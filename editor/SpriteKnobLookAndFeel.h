#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary slider as one frame of a pre-rendered sprite sheet: rows x columns cells,
// row-major, frame 0 at the minimum. The owner assigns the three members once, before the first
// paint; each paint draws a view into the decoded sheet, nothing is decoded or copied.
class SpriteKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SpriteKnobLookAndFeel();
    ~SpriteKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image spriteSheet;
    int rows = 1;
    int columns = 1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpriteKnobLookAndFeel)
};

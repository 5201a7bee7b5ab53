/*
 * Draws a rotary slider from its bounds and position alone: an outlined circle, then a pointer bar
 * turned to the matching angle.
 */
#include "editor/MainLookAndFeel.h"

MainLookAndFeel::MainLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colour (0xFF808080));
}

void MainLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // A 40 by 40 area gives radius 20 - 4 = 16, leaving room for the outline's stroke.
    const auto radius = (float) juce::jmin (width / 2, height / 2) - 4.0f;
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;
    const auto angle = (rotaryEndAngle - rotaryStartAngle) * sliderPosProportional + rotaryStartAngle;

    g.setColour (juce::Colour (0xFF808080));
    g.drawEllipse (centreX - radius, centreY - radius, radius * 2.0f, radius * 2.0f, 1.0f);

    juce::Path pointer;
    // The bar is built pointing up from the origin, so the rotation turns it about the knob's
    // centre before the translation moves it there.
    pointer.addRectangle (-1.0f, -radius, 2.0f, radius * 0.33f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));

    g.setColour (juce::Colour (0xFFFFFF00));
    g.fillPath (pointer);
}

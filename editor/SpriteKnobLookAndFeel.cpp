#include "editor/SpriteKnobLookAndFeel.h"

#include <cmath>

SpriteKnobLookAndFeel::SpriteKnobLookAndFeel() = default;

SpriteKnobLookAndFeel::~SpriteKnobLookAndFeel() = default;

void SpriteKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int /*x*/, int /*y*/, int width, int height,
                                              float /*sliderPosProportional*/, float /*rotaryStartAngle*/,
                                              float /*rotaryEndAngle*/, juce::Slider& slider)
{
    // The frame follows the value linearly, whatever skew the slider's range has: the sheet was
    // rendered at equal angle steps per value step.
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();
    const auto position = maximum > minimum ? (float) ((slider.getValue() - minimum) / (maximum - minimum)) : 0.0f;

    if (spriteSheet.isNull() || rows <= 0 || columns <= 0)
        return;

    const auto frames = rows * columns;
    const auto index = juce::jlimit (0, frames - 1, (int) std::round ((double) (frames - 1) * (double) position));
    const auto row = (int) std::floor ((float) index / (float) columns);
    const auto column = index - row * columns;

    const auto frameWidth = (int) ((float) spriteSheet.getWidth() / (float) columns);
    const auto frameHeight = (int) ((float) spriteSheet.getHeight() / (float) rows);

    if (frameWidth <= 0 || frameHeight <= 0 || ! g.clipRegionIntersects ({ 0, 0, width, height }))
        return;

    // The knob area starts at the slider's origin, so the frame is drawn there, scaled to fit.
    const auto frame = spriteSheet.getClippedImage ({ column * frameWidth, row * frameHeight, frameWidth, frameHeight });
    g.drawImageTransformed (frame,
                            juce::AffineTransform::scale ((float) width / (float) frameWidth, (float) height / (float) frameHeight),
                            false);
}

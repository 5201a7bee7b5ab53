#include "editor/MainLookAndFeel.h"
#include "editor/SpriteKnobLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
constexpr int rows = 16, columns = 8, cell = 10;

// A sheet whose cell for frame i is filled with red = i, so a drawn pixel names its frame.
juce::Image numberedSheet()
{
    juce::Image sheet (juce::Image::RGB, columns * cell, rows * cell, true);
    juce::Graphics g (sheet);
    for (int i = 0; i < rows * columns; ++i)
    {
        g.setColour (juce::Colour ((juce::uint8) i, 200, 100));
        g.fillRect ((i % columns) * cell, (i / columns) * cell, cell, cell);
    }
    return sheet;
}

const juce::Colour background (0xFF0000FF);

// Draws the slider's frame into a 40 x 40 canvas the way a slider at (7, 9) of its parent would
// be asked to, and returns the canvas.
juce::Image drawKnob (SpriteKnobLookAndFeel& lookAndFeel, juce::Slider& slider)
{
    juce::Image canvas (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (canvas);
    g.fillAll (background);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    lookAndFeel.drawRotarySlider (g, 7, 9, 40, 40, (float) slider.valueToProportionOfLength (slider.getValue()), 0.0f, 5.0f,
                                  slider);
    return canvas;
}
} // namespace

TEST (SpriteKnobLookAndFeel, ValueSelectsItsFrameLinearly)
{
    SpriteKnobLookAndFeel lookAndFeel;
    lookAndFeel.spriteSheet = numberedSheet();
    lookAndFeel.rows = rows;
    lookAndFeel.columns = columns;

    const struct
    {
        double value;
        double skew;
        int frame;
    } cases[] = {
        { 0.0, 1.0, 0 },   { 0.01, 1.0, 1 }, { 0.02, 1.0, 3 }, { 0.5, 1.0, 64 }, // a tie rounds up
        { 1.0, 1.0, 127 }, { 0.5, 0.3, 64 }, { 0.02, 4.0, 3 }, // skew is ignored
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " skew " + juce::String (c.skew));
        juce::Slider slider;
        slider.setRange (0.0, 1.0, 0.0);
        slider.setSkewFactor (c.skew);
        slider.setValue (c.value, juce::dontSendNotification);

        const auto canvas = drawKnob (lookAndFeel, slider);
        // Drawn from the slider's origin over the whole area, whatever x and y it was given.
        for (const auto& [x, y] : { std::pair { 0, 0 }, std::pair { 20, 20 }, std::pair { 37, 37 } })
            EXPECT_EQ (canvas.getPixelAt (x, y).getRed(), c.frame) << "at " << x << ", " << y;
    }
}

TEST (SpriteKnobLookAndFeel, DegenerateCases)
{
    SpriteKnobLookAndFeel lookAndFeel;
    lookAndFeel.rows = rows;
    lookAndFeel.columns = columns;

    juce::Slider slider;
    slider.setRange (0.0, 1.0, 0.0);
    slider.setValue (0.7, juce::dontSendNotification);

    // No sheet: the area is left as it was.
    EXPECT_EQ (drawKnob (lookAndFeel, slider).getPixelAt (20, 20), background);

    lookAndFeel.spriteSheet = numberedSheet();
    slider.setRange (0.25, 0.25, 0.0);
    EXPECT_EQ (drawKnob (lookAndFeel, slider).getPixelAt (20, 20).getRed(), 0);
}

TEST (MainLookAndFeel, CircleAndPointerGeometry)
{
    // 31 x 20: radius min(15, 10) - 4 = 6 around (15.5, 10).
    MainLookAndFeel lookAndFeel;
    juce::Slider slider;
    juce::Image canvas (juce::Image::ARGB, 31, 20, true);
    {
        juce::Graphics g (canvas);
        lookAndFeel.drawRotarySlider (g, 0, 0, 31, 20, 0.0f, 0.0f, 4.0f, slider); // angle 0
    }

    const auto isGrey = [&] (int x, int y) {
        return canvas.getPixelAt (x, y).getAlpha() > 100 && canvas.getPixelAt (x, y).getBlue() > 60;
    };
    const auto isYellow = [&] (int x, int y) {
        const auto c = canvas.getPixelAt (x, y);
        return c.getAlpha() > 100 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 100;
    };
    const auto isEmpty = [&] (int x, int y) { return canvas.getPixelAt (x, y).getAlpha() == 0; };

    EXPECT_TRUE (isGrey (9, 10));
    EXPECT_TRUE (isGrey (21, 10));
    EXPECT_TRUE (isEmpty (7, 10));
    EXPECT_TRUE (isEmpty (23, 10));
    EXPECT_TRUE (isEmpty (15, 10)); // the circle is not filled

    // At angle 0 the pointer stands at the top, a third of the way in, and nowhere else.
    EXPECT_TRUE (isYellow (15, 5));
    EXPECT_FALSE (isYellow (15, 14));
    EXPECT_FALSE (isYellow (10, 10));
}

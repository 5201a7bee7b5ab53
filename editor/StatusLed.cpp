/*
 * Paints the LED as circles stacked from back to front around the component's centre, with sizes
 * taken from its smaller side so that the picture scales as a whole. The lit flag is the state
 * behind it: it adds the glow and picks the lens colours, and setLit repaints on a change, which
 * keeps repeated calls with the same value cheap.
 */
#include "editor/StatusLed.h"

StatusLed::StatusLed()
{
    setInterceptsMouseClicks (false, false);
}

void StatusLed::setLit (bool shouldBeLit)
{
    if (lit != shouldBeLit)
    {
        lit = shouldBeLit;
        repaint();
    }
}

void StatusLed::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto centre = area.getCentre();
    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    // A smaller side of 40 gives a bezel radius of 10, a lens radius of 7.2 and a glow radius of
    // 20.
    const auto bezelRadius = side * bezelProportion * 0.5f;
    const auto lensRadius = bezelRadius * 0.72f;

    auto circle = [centre] (float radius) { return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre); };

    // The light spilling onto the paint around the bezel.
    if (lit)
    {
        // The transparent end of the gradient falls on the edge of the filled circle, so the glow
        // fades out without a visible rim.
        juce::ColourGradient glow (juce::Colour (0x90FF3020), centre, juce::Colour (0x00FF2010),
                                   centre.translated (side * 0.5f, 0.0f), true);
        glow.addColour (0.35, juce::Colour (0x60FF3020));
        g.setGradientFill (glow);
        g.fillEllipse (circle (side * 0.5f));
    }

    // A shadow under the bezel, then the bezel lit from the top left.
    g.setColour (juce::Colour (0x50000000));
    // Growing by 12 % and dropping by 12 % keeps the shadow's top level with the bezel's, so it
    // shows at the sides and below.
    g.fillEllipse (circle (bezelRadius * 1.12f).translated (0.0f, bezelRadius * 0.12f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFF0F0F0), centre.translated (-bezelRadius, -bezelRadius),
                                             juce::Colour (0xFF505050), centre.translated (bezelRadius, bezelRadius), false));
    g.fillEllipse (circle (bezelRadius));
    g.setColour (juce::Colour (0xFF202020));
    // The lens covers this disc up to its outer 8 %, which stays as a dark rim.
    g.fillEllipse (circle (lensRadius * 1.08f));

    // The lens: deep red when dark, bright with a hot centre when lit.
    const auto inner = lit ? juce::Colour (0xFFFFD0B0) : juce::Colour (0xFF6A1410);
    const auto outer = lit ? juce::Colour (0xFFE01810) : juce::Colour (0xFF300806);
    // The centre sits up and left of the middle, which shades the lens towards the lower right.
    juce::ColourGradient lens (inner, centre.translated (-lensRadius * 0.25f, -lensRadius * 0.25f), outer,
                               centre.translated (lensRadius, lensRadius), true);
    if (lit)
        lens.addColour (0.45, juce::Colour (0xFFFF4A30));
    g.setGradientFill (lens);
    g.fillEllipse (circle (lensRadius));

    // A small reflection of the room's light.
    const auto highlight = circle (lensRadius * 0.35f).translated (-lensRadius * 0.35f, -lensRadius * 0.35f);
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.75f : 0.35f));
    g.fillEllipse (highlight);
}

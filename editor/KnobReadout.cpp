/*
 * Shows and hides a knob's value box from two flags, hovering and dragging. Setting either one
 * calls show, which cancels a pending hide; clearing one calls hideUnlessHeld, which starts the
 * timer once both are clear. The constructor registers with the knob for slider and mouse events
 * and the destructor unregisters, so the knob must outlive the readout.
 */
#include "editor/KnobReadout.h"

#include "editor/EditorFonts.h"

KnobReadout::KnobReadout (juce::Slider& knobToShow, Format formatToUse, float textHeightToUse)
    : knob (knobToShow), format (std::move (formatToUse)), textHeight (textHeightToUse)
{
    // The pointer passes through the box, so one that overlaps the knob does not take the mouse
    // from it.
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    refreshText();
    knob.addListener (this);
    knob.addMouseListener (this, false);
}

KnobReadout::~KnobReadout()
{
    knob.removeMouseListener (this);
    knob.removeListener (this);
}

juce::String KnobReadout::decibels (double value)
{
    // The sign comes from the rounded value: 0.04 reads "0.0 dB" without a plus, and 2.96 becomes
    // "+3.0 dB".
    const auto rounded = juce::roundToInt (value * 10.0) / 10.0;
    return (rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1) + " dB";
}

juce::String KnobReadout::percent (double value)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

void KnobReadout::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    const auto corner = box.getHeight() * 0.25f;
    g.setColour (juce::Colour (0xD8140C0A));
    g.fillRoundedRectangle (box, corner);
    g.setColour (juce::Colour (0x60F2E6D0));
    g.drawRoundedRectangle (box, corner, 1.0f);

    g.setFont (titleFont().withHeight (textHeight));
    g.setColour (juce::Colour (0xFFF2E6D0));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

void KnobReadout::mouseEnter (const juce::MouseEvent&)
{
    hovering = true;
    show();
}

void KnobReadout::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    hideUnlessHeld();
}

void KnobReadout::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    show();
}

void KnobReadout::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    hideUnlessHeld();
}

void KnobReadout::sliderValueChanged (juce::Slider*)
{
    refreshText();

    // The wheel turns a hovered knob, keys a focused one; anything else is the host's doing.
    if (hovering || dragging || knob.hasKeyboardFocus (true))
    {
        // With keyboard focus alone neither flag is set, so each change restarts the delay and the
        // box goes 900 ms after the last one.
        show();
        hideUnlessHeld();
    }
}

void KnobReadout::timerCallback()
{
    // A JUCE timer repeats until stopped.
    stopTimer();
    setVisible (false);
}

void KnobReadout::show()
{
    stopTimer();
    refreshText();
    setVisible (true);
}

void KnobReadout::hideUnlessHeld()
{
    if (! hovering && ! dragging && isVisible())
        startTimer (lingerMilliseconds);
}

void KnobReadout::refreshText()
{
    const auto newText = format (knob.getValue());

    // Changes too small to alter the formatted text cost no repaint.
    if (newText != text)
    {
        text = newText;
        repaint();
    }
}

/*
 * Dims its whole area and centres the text on it, reading scale at paint time, so a changed scale
 * shows from the next repaint.
 */
#include "editor/SmallTextOverlay.h"

#include "editor/EditorFonts.h"

SmallTextOverlay::SmallTextOverlay (const juce::String& textToShow) : text (textToShow) {}

SmallTextOverlay::~SmallTextOverlay() = default;

void SmallTextOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));
    g.setFont (overlayFont().withHeight (scale * EditorLayout::overlayTextHeight));
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 3, 1.0f);
}

void SmallTextOverlay::resized() {}

#pragma once

#include <juce_graphics/juce_graphics.h>

// The two typefaces embedded in the module, created once on first use and shared by every editor
// until JUCE shuts down. Callers copy the font and set the height they need on the copy.
const juce::Font& titleFont();
const juce::Font& overlayFont();

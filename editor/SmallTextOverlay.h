#pragma once

#include "editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A dimmed box with one short white text, centred. Its owner places and shows it.
class SmallTextOverlay : public juce::Component
{
public:
    explicit SmallTextOverlay (const juce::String& text);
    ~SmallTextOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    float scale = EditorLayout::scale;
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallTextOverlay)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE draws a window's pending repaints when the display reports a vertical blank. On Windows it
// waits for those on a thread of its own, and where that wait never succeeds (Wine 8 does not
// implement it) the window keeps showing its first frame while its controls go on working. This
// watches the vertical blanks of the component's window and, once none has come for a while,
// hands the pending repaints to the window itself at about the display's rate. Where the blanks
// arrive it does nothing.
class RepaintFallback : private juce::Timer
{
public:
    explicit RepaintFallback (juce::Component& component);

    // How long without a vertical blank before the fallback draws.
    static constexpr double silenceMilliseconds = 50.0;

private:
    void timerCallback() override;

    juce::Component& component;
    double lastVBlank;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepaintFallback)
};

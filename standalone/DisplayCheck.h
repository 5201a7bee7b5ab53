#pragma once

#include <juce_core/juce_core.h>

// Whether the app can open a window, asked before JUCE's windowing starts: without an X server, or
// without the X11 libraries that JUCE opens at run time, JUCE's X11 code dereferences a display it
// never got. On other systems there is nothing to check.
class DisplayCheck
{
public:
    // Empty when a window can open, otherwise one line saying why not.
    static juce::String problem();
};

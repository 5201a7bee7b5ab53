/*
 * Tries what a window needs on Linux in order, the two X11 libraries, two Xlib functions, then a
 * real connection, and returns the first failure as text.
 */
#include "standalone/DisplayCheck.h"

juce::String DisplayCheck::problem()
{
#if JUCE_LINUX
    // The libraries JUCE's X11 code opens, by the names it opens them.
    juce::DynamicLibrary x11, xext;
    if (! x11.open ("libX11.so.6"))
        return "cannot load libX11.so.6; install the X11 client library (libx11-6, libX11 or libx11)";
    if (! xext.open ("libXext.so.6"))
        return "cannot load libXext.so.6; install the X11 extension library (libxext6, libXext or libxext)";

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    // These pointers are valid only while `x11` is in scope, as its destructor unloads the
    // library.
    const auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay> (x11.getFunction ("XCloseDisplay"));
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return "libX11.so.6 lacks XOpenDisplay";

    // JUCE's default when DISPLAY is unset.
    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    // A DISPLAY set to nothing counts as unset, so both try ":0.0", while ":1" is tried as it is.
    // `name` stays unchanged so that the messages below can tell the cases apart.
    const auto tried = name.isEmpty() ? juce::String (":0.0") : name;
    if (auto* display = openDisplay (tried.toRawUTF8()))
    {
        // The connection was only a probe; left open, it would hold a place on the X server until
        // the app exits.
        closeDisplay (display);
        return {};
    }

    if (name.isEmpty())
        return "no display: DISPLAY is not set and there is no X server at :0.0; start it from a desktop session";
    return "cannot open the display " + name + " (DISPLAY): no X server answers there";
#else
    return {};
#endif
}

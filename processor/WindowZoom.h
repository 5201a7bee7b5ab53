#pragma once

// The sizes the plug-in window offers, in percent of the standard window. The processor keeps the
// chosen one with the project; the editor scales itself by it.

#include <juce_core/juce_core.h>

#include <array>

namespace WindowZoom
{
inline constexpr int standard = 100;
inline constexpr std::array<int, 3> choices { standard, 150, 200 };

constexpr bool isChoice (int percent) noexcept
{
    for (const auto c : choices)
        if (c == percent)
            return true;

    return false;
}

// A saved size: one of the choices written as plain digits; anything else, from a damaged or a
// newer project, is the standard size.
inline int fromText (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return standard;

    const auto percent = text.getIntValue();
    return isChoice (percent) ? percent : standard;
}

inline float factor (int percent) noexcept
{
    return (float) percent / (float) standard;
}
} // namespace WindowZoom

#include "editor/EditorFonts.h"

#include "BinaryData.h"
#include "editor/HheaMetricsTypeface.h"

#include <juce_events/juce_events.h>

namespace
{
// Created on first use and shared by every editor; deleted when JUCE shuts down (in a plug-in,
// when its last instance goes), before FreeType and the other static objects that the typefaces
// rely on are torn down.
class SharedFonts : public juce::DeletedAtShutdown
{
public:
    SharedFonts() = default;
    ~SharedFonts() override { clearSingletonInstance(); }

    const juce::Font title { create (BinaryData::OxaniumBold_ttf, BinaryData::OxaniumBold_ttfSize) };
    const juce::Font overlay { create (BinaryData::MichromaRegular_ttf, BinaryData::MichromaRegular_ttfSize) };

    JUCE_DECLARE_SINGLETON (SharedFonts, false)

private:
    static juce::Font create (const char* data, int size)
    {
        // Text is sized as on Linux, whose FreeType typefaces already measure this way.
#if JUCE_WINDOWS
        return juce::Font (HheaMetricsTypeface::create (data, (size_t) size));
#else
        return juce::Font (juce::Typeface::createSystemTypefaceFor (data, (size_t) size));
#endif
    }
};

JUCE_IMPLEMENT_SINGLETON (SharedFonts)
} // namespace

const juce::Font& titleFont()
{
    return SharedFonts::getInstance()->title;
}

const juce::Font& overlayFont()
{
    return SharedFonts::getInstance()->overlay;
}

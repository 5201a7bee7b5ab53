#pragma once

#include <juce_graphics/juce_graphics.h>

// An embedded TrueType typeface measured as JUCE measures it through FreeType on Linux: a font
// height of 1 spans the horizontal header's ascender to descender. JUCE's Windows typeface spans
// the OS/2 table's usWinAscent to usWinDescent instead, which for our typefaces is a quarter
// taller, so the same font height drew text a fifth smaller there. This wraps the platform's
// typeface and rescales what it reports; the glyphs and their spacing stay the platform's.
class HheaMetricsTypeface : public juce::Typeface
{
public:
    // The platform's typeface for the font file, wrapped when the file's two sets of metrics
    // differ; the platform's own when they cannot be read.
    static juce::Typeface::Ptr create (const void* data, size_t size);

    float getAscent() const override { return ascent; }
    float getDescent() const override { return 1.0f - ascent; }
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;

    // Heights of the file's metrics in font units: the horizontal header's ascender and
    // descender (negative below the baseline), the OS/2 table's Windows ascent and descent, and
    // its capital height (0 in tables older than version 2).
    struct Metrics
    {
        int hheaAscender = 0, hheaDescender = 0, winAscent = 0, winDescent = 0, capHeight = 0;
    };
    static bool readMetrics (const void* data, size_t size, Metrics& metrics);

private:
    HheaMetricsTypeface (juce::Typeface::Ptr platformTypeface, const Metrics& metrics);

    const juce::Typeface::Ptr platform;
    const float scale; // platform units (usWin height 1) to ours (hhea height 1)
    const float ascent;
};

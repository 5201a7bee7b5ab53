/*
 * Parses the vertical metrics straight from the font file's bytes and uses them to rescale what
 * the platform's typeface reports. create reads the tables and hands back the platform's typeface
 * as it is when they don't parse; otherwise the constructor reduces the metrics to one ratio.
 * Widths, glyph offsets, outlines and the points factor are multiplied by that same ratio, since a
 * mismatch would lay text out at one size and draw it at another.
 */
#include "editor/HheaMetricsTypeface.h"

#include <cstring>

namespace
{
int bigEndian16 (const juce::uint8* p, bool isSigned)
{
    // Bytes FF 38 make 65336 unsigned, or 65336 - 65536 = -200 signed.
    const auto value = (p[0] << 8) | p[1];
    return isSigned && value >= 0x8000 ? value - 0x10000 : value;
}

juce::uint32 bigEndian32 (const juce::uint8* p)
{
    // The casts come before the shifts because a byte promotes to int, where 0x80 or more shifted
    // by 24 would reach the sign bit.
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}
} // namespace

bool HheaMetricsTypeface::readMetrics (const void* data, size_t size, Metrics& metrics)
{
    const auto* file = static_cast<const juce::uint8*> (data);
    if (file == nullptr || size < 12)
        return false;

    const auto numTables = (size_t) bigEndian16 (file + 4, false);
    const juce::uint8* hhea = nullptr;
    const juce::uint8* os2 = nullptr;
    size_t os2Length = 0;
    // The size test ends the walk before a record that would run past the data, whatever count the
    // header states.
    for (size_t i = 0; i < numTables && 12 + 16 * (i + 1) <= size; ++i)
    {
        const auto* record = file + 12 + 16 * i;
        const auto offset = (size_t) bigEndian32 (record + 8);
        const auto length = (size_t) bigEndian32 (record + 12);
        // Subtracting from size, after offset is known to fit, avoids an offset + length sum that
        // could wrap with a 32-bit size_t.
        if (offset > size || length > size - offset)
            continue;
        // The minimum lengths cover the last field read below: 6 + 2 bytes in hhea, 76 + 2 in
        // OS/2.
        if (std::memcmp (record, "hhea", 4) == 0 && length >= 8)
            hhea = file + offset;
        else if (std::memcmp (record, "OS/2", 4) == 0 && length >= 78)
            os2 = file + offset, os2Length = length;
    }
    if (hhea == nullptr || os2 == nullptr)
        return false;

    metrics.hheaAscender = bigEndian16 (hhea + 4, true);
    metrics.hheaDescender = bigEndian16 (hhea + 6, true);
    metrics.winAscent = bigEndian16 (os2 + 74, false);
    metrics.winDescent = bigEndian16 (os2 + 76, false);
    metrics.capHeight = bigEndian16 (os2, false) >= 2 && os2Length >= 90 ? bigEndian16 (os2 + 88, true) : 0;
    // The first sum is the divisor in the constructor, and a zero second one would scale the text
    // to nothing.
    return metrics.hheaAscender - metrics.hheaDescender > 0 && metrics.winAscent + metrics.winDescent > 0;
}

juce::Typeface::Ptr HheaMetricsTypeface::create (const void* data, size_t size)
{
    auto platformTypeface = juce::Typeface::createSystemTypefaceFor (data, size);
    Metrics metrics;
    if (platformTypeface == nullptr || ! readMetrics (data, size, metrics))
        return platformTypeface;
    return new HheaMetricsTypeface (platformTypeface, metrics);
}

// Ascender 900, descender -200 and Windows heights 1000 + 375 give scale 1375 / 1100 = 1.25 and
// ascent 900 / 1100, about 0.82.
HheaMetricsTypeface::HheaMetricsTypeface (juce::Typeface::Ptr platformTypeface, const Metrics& metrics)
    : juce::Typeface (platformTypeface->getName(), platformTypeface->getStyle()), platform (platformTypeface),
      scale ((float) (metrics.winAscent + metrics.winDescent) / (float) (metrics.hheaAscender - metrics.hheaDescender)),
      ascent ((float) metrics.hheaAscender / (float) (metrics.hheaAscender - metrics.hheaDescender))
{
}

float HheaMetricsTypeface::getHeightToPointsFactor() const
{
    return platform->getHeightToPointsFactor() * scale;
}

float HheaMetricsTypeface::getStringWidth (const juce::String& text)
{
    return platform->getStringWidth (text) * scale;
}

void HheaMetricsTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // Offsets already in the caller's array are not scaled again.
    const auto first = xOffsets.size();
    platform->getGlyphPositions (text, glyphs, xOffsets);
    for (int i = first; i < xOffsets.size(); ++i)
        xOffsets.getReference (i) *= scale;
}

bool HheaMetricsTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // A separate path keeps the transform off whatever the caller's path already holds.
    juce::Path glyph;
    if (! platform->getOutlineForGlyph (glyphNumber, glyph))
        return false;
    glyph.applyTransform (juce::AffineTransform::scale (scale));
    path.addPath (glyph);
    return true;
}

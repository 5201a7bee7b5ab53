#pragma once

// The saved state's format: plain data, so that the command-line host, the tests and the fuzzer
// can read it without linking the plug-in. Saved projects hold these bytes and names: never
// change them.

#include <cstdint>

namespace StateFormat
{
// The framework's block: this number, little-endian, then the XML's length, the XML and a zero
// byte (as juce::AudioProcessor::copyXmlToBinary writes it).
inline constexpr std::uint32_t blockMagic = 0x21324356;

// The root element's tag, which is the parameter tree's type.
inline constexpr auto treeType = "DirtHornQuorvanel";

// Root attributes. The version is written into every block; a block from an older version is
// brought up to this one.
inline constexpr auto versionAttribute = "plugin_version";
inline constexpr int currentVersion = 1;

// The quality: absent means Standard, so older projects load as they always did and a Standard
// block stays as it was.
inline constexpr auto qualityAttribute = "quality";
inline constexpr auto highQualityValue = "high";

// The window's size in percent: absent at the standard size.
inline constexpr auto windowScaleAttribute = "window_scale";
} // namespace StateFormat

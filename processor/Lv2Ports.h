#pragma once

// The LV2 plug-in's ports and state keys: plain data, read by the plug-in, its window and the
// program that writes the bundle's description, so that each fact is written once. Hosts recall
// sessions by the symbols and keys: never change them.

#include "processor/ParameterTable.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace Lv2Ports
{
// Audio first, with the symbols of the bundle that JUCE's wrapper made; then one control input
// per parameter in the table's order, the host's bypass and the latency.
enum Index : std::uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    firstParameter,
    enabled = firstParameter + ParameterTable::count,
    latency,
    count
};

inline constexpr std::uint32_t numAudioChannels = 2;

constexpr std::uint32_t parameterPort (ParameterTable::Index parameter) noexcept
{
    return firstParameter + (std::uint32_t) parameter;
}

constexpr bool isParameterPort (std::uint32_t port) noexcept
{
    return port >= firstParameter && port < enabled;
}

constexpr ParameterTable::Index parameterAt (std::uint32_t port) noexcept
{
    return (ParameterTable::Index) (port - firstParameter);
}

struct AudioPort
{
    const char* symbol;
    const char* name;
    bool isInput;
    const char* side; // port-groups designation
};

inline constexpr std::array<AudioPort, 4> audio { {
    { "audio_in_1", "Audio In 1", true, "left" },
    { "audio_in_2", "Audio In 2", true, "right" },
    { "audio_out_1", "Audio Out 1", false, "left" },
    { "audio_out_2", "Audio Out 2", false, "right" },
} };

inline constexpr auto enabledSymbol = "enabled";
inline constexpr auto latencySymbol = "latency";

// How a parameter's port is shown: in the unit its window readout and host text use, or as a
// switch. Volume and Fuzz are plain 0 to 1 knobs.
enum class Kind
{
    plain,
    decibels,
    percent,
    toggle
};

constexpr Kind kindOf (ParameterTable::Index parameter) noexcept
{
    switch (parameter)
    {
        case ParameterTable::preGain:
        case ParameterTable::postGain:
            return Kind::decibels;
        case ParameterTable::dryWet:
            return Kind::percent;
        case ParameterTable::bypass:
            return Kind::toggle;
        default:
            return Kind::plain;
    }
}

// The legal value nearest a port's: clamped to the range, infinities to its ends, a value that is
// not a number to the default. A switch is on above 0, as LV2 reads a toggled port.
inline float legalValue (ParameterTable::Index parameter, float value) noexcept
{
    const auto& e = ParameterTable::entry (parameter);

    if (std::isnan (value))
        return e.defaultValue;

    if (kindOf (parameter) == Kind::toggle)
        return value > 0.0f ? e.maximum : e.minimum;

    return value < e.minimum ? e.minimum : (value > e.maximum ? e.maximum : value);
}

// State keys, after the plug-in's URI, as JUCE's wrapper named them: the state block in JUCE's
// base-64 text, and a program number (presets).
inline constexpr auto stateKeySuffix = ":StateString";
inline constexpr auto programKeySuffix = ":Program";
inline constexpr auto uiSuffix = ":UI";
inline constexpr auto defaultPresetSuffix = ":preset1";
} // namespace Lv2Ports

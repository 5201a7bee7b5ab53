#pragma once

// The plug-in's six parameters in host order: plain data, so that the command-line renderer and
// the tests can read it without linking the plug-in. Identifiers, order, ranges and defaults are
// what saved projects and hosts' automation refer to: never change them.

#include <array>
#include <cstddef>
#include <string_view>

namespace ParameterTable
{
struct Entry
{
    const char* identifier;
    const char* createdName; // the name the parameter is built with
    const char* reportedName; // the name hosts see
    float minimum, maximum, defaultValue;
};

// Positions in the table, which is the host's order.
enum Index : std::size_t
{
    preGain,
    postGain,
    dryWet,
    bypass,
    volume,
    fuzz,
    count
};

inline constexpr std::array<Entry, count> entries { {
    { "pregain", "Pre Gain", "Pre Gain", -48.0f, 48.0f, 0.0f },
    { "postgain", "Post Gain", "Post Gain", -48.0f, 48.0f, 0.0f },
    { "drywet", "Dry/Wet", "Dry/Wet", 0.0f, 100.0f, 100.0f },
    // Created with the generic names below; the engine gives the pedal's three their own.
    { "pbypass", "Bypass", "BypassOff", 0.0f, 1.0f, 0.0f },
    { "p0", "Parameter 1", "Volume", 0.0f, 1.0f, 0.5f },
    { "p1", "Parameter 2", "Fuzz", 0.0f, 1.0f, 0.5f },
} };

constexpr const Entry& entry (Index index) noexcept
{
    return entries[index];
}
constexpr const char* id (Index index) noexcept
{
    return entries[index].identifier;
}

constexpr float normalisedDefault (Index index) noexcept
{
    const auto& e = entries[index];
    return (e.defaultValue - e.minimum) / (e.maximum - e.minimum);
}

// The pedal's knobs in the order of the window's sprite sheets.
inline constexpr std::array<Index, 2> pedalKnobs { volume, fuzz };

// The entry with this identifier, or null.
constexpr const Entry* find (std::string_view identifier) noexcept
{
    for (const auto& e : entries)
        if (identifier == e.identifier)
            return &e;

    return nullptr;
}

// The Volume knob is the pedal's input level: 0 to 1 spans -48 to 0 dB.
constexpr float volumeDecibels (float knob) noexcept
{
    return knob * 48.0f - 48.0f;
}

// "pbypass" is a continuous parameter used as a switch. The pedal plays below 0.5; a value that
// is not a number counts as off.
inline constexpr float bypassThreshold = 0.5f;

constexpr bool isPedalOn (float bypassValue) noexcept
{
    return bypassValue < bypassThreshold;
}

// What the window shows as switched off, and what its footswitch switches on: above the
// threshold only. Exactly 0.5 is silent yet shown on, and the footswitch then switches it off.
constexpr bool isShownOff (float bypassValue) noexcept
{
    return bypassValue > bypassThreshold;
}
} // namespace ParameterTable

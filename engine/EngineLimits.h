#pragma once

// What the signal path is built for, shared by the engine, its parts and the processor.
namespace EngineLimits
{
// Mono or stereo: every per-channel part holds this many.
inline constexpr int maxChannels = 2;

// The highest host rate the converters are designed for (and the processor accepts).
inline constexpr double maxHostRate = 384000.0;
} // namespace EngineLimits

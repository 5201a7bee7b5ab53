#pragma once

// How the pedal carries the host's rate to the network's and back. Standard: linear
// interpolation at 48 kHz and above, the network directly below. High: a band-limited resampler
// at every rate but the network's own, with more latency.
enum class ConversionQuality
{
    standard,
    high
};

#pragma once

#include "engine/LinearConverter.h"
#include "engine/SampleRing.h"

#include <cstdint>

// Carries one channel from the host's rate down to the network's rate and back by linear
// interpolation, for a host rate at or above the network's, with a constant latency of a whole
// number of host samples.
//
// The input ring starts with inputRingLead zeros, so the first interpolations have samples to look
// back on: model sample m is the input at ring position m * hostRate / modelRate, that is host
// sample m * hostRate / modelRate - inputRingLead. The return conversion reads the network's
// output from the model ring and starts writing (int) (2 x hostRate / modelRate) samples into the
// output, zeros before that; together the output lags the input by getLatency() samples.
//
// How many model samples a block yields depends only on the host samples received so far, so two
// bridges fed the same block sizes stay in lockstep.
//
// After prepare nothing allocates, locks or makes a system call.
class LinearRateBridge
{
public:
    // Zeros the input ring starts with.
    static constexpr int inputRingLead = 2;

    // The latency at this pair of rates.
    static constexpr int latencyFor (double hostRate, double modelRate) noexcept
    {
        return (int) (2.0 * hostRate / modelRate) + inputRingLead;
    }

    // Returns false (and leaves the bridge unusable) for a rate that is not a positive number, a
    // host rate below the model's, or a block size below 1.
    bool prepare (double hostRate, double modelRate, int maxBlockSize);

    // Back to the state right after prepare: the ring's leading zeros, output padded with zeros.
    void reset() noexcept;

    // The block interface is SincRateBridge's, so the engine runs either the same way: toModel
    // returns the model samples a block of host samples completes, fromModel gives back exactly
    // that block's length, getLatency() samples late.
    int toModel (const float* in, int n, float* modelOut) noexcept;
    void fromModel (const float* modelIn, int m, float* out, int n) noexcept;
    int maxModelSamples (int n) const noexcept;
    int getLatency() const noexcept { return latency; }
    bool isPrepared() const noexcept { return latency >= 0; }

private:
    SampleRing inputRing, modelRing; // host-rate input; the network's output at the model rate
    LinearConverter toModelRate, toHostRate;
    double toModelStep = 1.0, toHostStep = 1.0; // host rate / model rate and its inverse

    std::int64_t pushedCount = 0; // host samples pushed since reset, the lead not counted
    std::int64_t processedCount = 0; // model samples handed back by fromModel since reset
    int outputSkip = 0; // output samples still to be padded with zeros
    int latency = -1;
};

#pragma once

#include "engine/FirKernel.h"

#include <cstdint>
#include <vector>

// Carries one channel from the host's rate to the network's rate and back with windowed-sinc
// polyphase filters, for a fixed pair of rates, with a constant latency of a whole number of host
// samples.
//
// Both filters are linear-phase and centred: model sample j is the band-limited input at host
// time j * hostRate / modelRate, and host sample k is the band-limited model signal at model time
// k * modelRate / hostRate, so with nothing in between the round trip is a pure band-limited
// delay. That delay is the zero padding in front of the output: the smallest count that lets
// fromModel always hand out exactly n samples, found at prepare for any sequence of block sizes.
// Model samples start at time zero, so for one latency after prepare or reset the output still
// lacks the leading half of the band-limiting filters' ringing.
//
// Filters are Kaiser-windowed sincs whose length gives a transition band of (1 - passbandEdge)
// times the lower rate's Nyquist frequency and stopbandDb of attenuation.
//
// At host rates below the model's both transitions end at the host's Nyquist frequency: nothing
// of the host band images into the model's input, and on the way back everything the network
// makes above the host's band (a fuzz's harmonics) is stopped instead of folding into it.
//
// Where the host's rate is higher, both transitions are centred on the model's Nyquist frequency
// instead (for the 88.2 kHz network: flat to 42.6 kHz, -6 dB at 44.1 kHz, stopped from
// 45.6 kHz). A fuzz network's pre-emphasised output is nearly as strong near the top of its band
// as anywhere, and the network reacts to its input's top octave too, so the passband reaches as
// high as it can; what that lets fold or image lies within 3.5 % of the model's Nyquist
// frequency, far above hearing.
//
// The length is set for the cost and a latency a player can live with. The delay follows the
// lower rate of the pair: with the 88.2 kHz network 154 samples at 44.1 kHz (3.5 ms) and 153 at
// 48 kHz (3.2 ms), about 1.74 ms from 96 kHz up (167 samples at 96 kHz), and 153 samples below
// 44.1 kHz (4.8 ms at 32 kHz). Moving passbandEdge closer to 1 lengthens the filters (latency,
// cost) in proportion to 1 / (1 - passbandEdge).
//
// How many model samples a block yields depends only on the host samples received so far, so two
// bridges fed the same block sizes stay in lockstep.
//
// After prepare nothing allocates, locks or makes a system call.
class SincRateBridge
{
public:
    static constexpr double passbandEdge = 0.93;
    static constexpr double stopbandDb = 85.0;

    // Rates are rounded to whole hertz. Returns false (and leaves the bridge unusable) for a rate
    // outside 8 kHz..384 kHz, a rate that is not a number, or a block size below 1.
    bool prepare (double hostRate, double modelRate, int maxBlockSize);

    // Back to the state right after prepare: silent history, output padded with zeros.
    void reset() noexcept;

    // Takes n (1..maxBlockSize) host samples and writes the model samples they complete to
    // modelOut (at most maxModelSamples (n)); returns how many.
    int toModel (const float* in, int n, float* modelOut) noexcept;

    // Takes the m samples that toModel returned for this block and writes exactly n host samples,
    // getLatency() samples behind toModel's input. out may be toModel's in.
    void fromModel (const float* modelIn, int m, float* out, int n) noexcept;

    int getLatency() const noexcept { return latency; }
    int maxModelSamples (int n) const noexcept;

    bool isPrepared() const noexcept { return latency >= 0; }

private:
    // One direction: a polyphase filter from inputRate to outputRate. Output j lies at input
    // position j * increment / div (increment / div is inputRate / outputRate reduced). Its taps cover inputs
    // from the position's integer part + halfTaps - taps + 1 up to that part + halfTaps.
    struct Stage
    {
        void design (int inputRate, int outputRate, int maxInputBlock, bool straddleNyquist);
        void reset() noexcept;

        // Outputs available once `inputs` input samples have arrived.
        std::int64_t outputsAfter (std::int64_t inputs) const noexcept;

        // Appends the input, then hands every output it completes to emit.
        template <typename Emit>
        void process (const float* in, int n, Emit&& emit) noexcept;

        std::int64_t increment = 1, div = 1; // inputs per output: increment / div
        std::int64_t incrementWhole = 1, incrementRest = 0;
        int halfTaps = 0, taps = 0;
        int phases = 0; // rows in the table; div itself when exact, else interpolated
        bool interpolated = false;
        std::vector<float> table; // (phases + 1) rows of `taps` coefficients

        // The input history, stored twice over so any window of `taps` is contiguous.
        std::vector<float> ring;
        std::int64_t ringMask = 0;
        std::int64_t received = 0;

        std::int64_t base = 0, remainder = 0; // next output's position: base + remainder / div
        FirDotFunction dot = nullptr; // built for the processor's widest vector unit
    };

    Stage down, up;

    std::vector<float> fifo; // host samples from `up`, read `latency` behind toModel's input
    std::int64_t fifoMask = 0, fifoRead = 0, fifoWrite = 0;

    int latency = -1;
    int maxBlock = 0;
    std::int64_t hostRateHz = 0, modelRateHz = 0;
};

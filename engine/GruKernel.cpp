// The network step, compiled once for each instruction-set level (cmake/MorraskNetwork.cmake):
// the vector width follows the -march the file is built with, and MORRASK_GRU_KERNEL_ENTRY names
// the one symbol the level's object keeps global. Everything else here has internal linkage and
// uses GCC's vector extensions only, with no library template a wider build could share.

#include "engine/GruKernel.h"
#include "engine/KernelVector.h"

#if defined(__x86_64__)
 #include <immintrin.h>
#endif

#ifndef MORRASK_GRU_KERNEL_ENTRY
 #error "engine/GruKernel.cpp is built once per level with MORRASK_GRU_KERNEL_ENTRY defined"
#endif

namespace
{
constexpr int numHidden = GruKernelWeights::numHidden;
constexpr int hiddenVectors = numHidden / lanes;

// Register blocking per level, measured: the gate vectors summed in the first pass, then per pass
// the vectors held in registers and the partial sums per row. Enough independent chains of multiply-adds to cover their latency, no more
// than the registers hold.
#if defined(__AVX512F__)
constexpr int firstVectors = 2, firstBlock = 2, firstSplits = 4, restBlock = 4, restSplits = 4;
#elif defined(__AVX2__)
constexpr int firstVectors = 4, firstBlock = 4, firstSplits = 2, restBlock = 8, restSplits = 1;
#else
constexpr int firstVectors = 12, firstBlock = 12, firstSplits = 1, restBlock = 12, restSplits = 1;
#endif

using Bits = unsigned __attribute__ ((vector_size (lanes * sizeof (float))));

// u clamped to [-60, 60] on its bit pattern, with integer minimums: the float min and max would
// take the float adder's ports from the sums of the product. As unsigned integers every negative
// float lies above every positive one and grows with its magnitude, so the unsigned minimum with
// -60 caps the negative side alone; as signed integers the negative floats lie below 60, so the
// signed minimum then caps the positive side alone. A NaN becomes 60 or -60 by its sign, an
// infinity its own end.
inline Vec clampedExponent (Vec u)
{
    const auto low = Bits {} + 0xc2700000u; // -60.0f
    const auto high = Bits {} + 0x42700000u; // 60.0f
#if defined(__AVX512F__)
    // The masked forms: GCC 12 warns on the unmasked ones' undefined source.
    const auto capped = _mm512_mask_min_epu32 ((__m512i) u, 0xffff, (__m512i) u, (__m512i) low);
    return (Vec) _mm512_mask_min_epi32 (capped, 0xffff, capped, (__m512i) high);
#elif defined(__AVX2__)
    return (Vec) _mm256_min_epi32 (_mm256_min_epu32 ((__m256i) u, (__m256i) low), (__m256i) high);
#elif defined(__x86_64__)
    return (Vec) _mm_min_epi32 (_mm_min_epu32 ((__m128i) u, (__m128i) low), (__m128i) high);
#else
    // Elsewhere GCC turns the selections into the target's integer minimums.
    using SignedBits = int __attribute__ ((vector_size (lanes * sizeof (float))));
    const auto capped = (Bits) u < low ? (Bits) u : low;
    const auto s = (SignedBits) capped;
    return (Vec) (s < (SignedBits) high ? s : (SignedBits) high);
#endif
}

#if ! defined(__AVX2__)
// Lane l of a four-lane v in every lane.
template <int l>
inline Vec broadcastLane (Vec v)
{
 #if defined(__x86_64__)
    return _mm_shuffle_ps (v, v, l * 0x55);
 #else
    return Vec {} + v[l];
 #endif
}
#endif

inline float horizontalSum (Vec v)
{
    float lane[lanes];
    store (lane, v);
    for (int width = lanes / 2; width > 0; width /= 2)
        for (int i = 0; i < width; ++i)
            lane[i] += lane[i + width];
    return lane[0];
}

// 2^u for each of `count` vectors, u clamped to [-60, 60] (a NaN too: the state stays finite; the
// update multiplies two of them, which must not overflow).
// u is split into the nearest integer k, added to the exponent, and f in [-0.5, 0.5], for which a
// degree-4 minimax polynomial gives 2^f within 2.9e-6 relative (a degree more: 9.2e-8, measured 3 %
// slower per step at every level, for output differences of 2e-6 that nothing can hear); its
// constant term is exactly 1, so that 2^0 = 1 and a unit with no drive stays exactly at 0. Stage by
// stage across the vectors, so that their dependency chains run side by side.
template <int count>
inline void exp2Clamped (Vec (&u)[count])
{
    constexpr float roundingShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    Vec shifted[count];

#pragma GCC unroll 16
    for (int i = 0; i < count; ++i)
    {
        u[i] = clampedExponent (u[i]);
        shifted[i] = u[i] + roundingShift;
        u[i] -= shifted[i] - roundingShift;
    }

#pragma GCC unroll 16
    for (int i = 0; i < count; ++i)
    {
        const auto f = u[i];
        auto p = 9.582576341927052e-3f * f + 5.590682849287987e-2f;
        p = p * f + 2.4024106562137604e-1f;
        p = p * f + 6.931241154670715e-1f;
        p = p * f + 1.0f;
        // k sits in the low bits of the shifted sum; shifting it to the exponent field leaves
        // nothing of the shift's own bits.
        u[i] = (Vec) ((Bits) p + ((Bits) shifted[i] << 23));
    }
}

// Adds the recurrent part of `count` gate vectors, from row firstRow on, to sums: `block` vectors
// held in registers while the 32 columns stream past, `splits` partial sums per row to shorten
// the chain of dependent multiply-adds.
template <int count, int block, int splits>
inline void addRecurrent (const GruKernelWeights& w, int firstRow, const float* h, Vec* sums)
{
    static_assert (count % block == 0 && numHidden % splits == 0);
    constexpr int columnsPerSplit = numHidden / splits;

#pragma GCC unroll 8
    for (int b = 0; b < count; b += block)
    {
        Vec acc[splits][block];
#pragma GCC unroll 64
        for (int v = 0; v < block; ++v)
        {
            acc[0][v] = sums[b + v];
#pragma GCC unroll 8
            for (int s = 1; s < splits; ++s)
                acc[s][v] = Vec {};
        }

#if ! defined(__AVX2__)
        if constexpr (splits == 1)
        {
            // SSE has no broadcast load: four state values in one load, then one shuffle per
            // column instead of a scalar load and a shuffle (measured 3 % faster a step).
            static_assert (lanes == 4 && numHidden % lanes == 0, "one shuffle per lane below");
 #pragma GCC unroll 1
            for (int q = 0; q < numHidden; q += lanes)
            {
                const auto hq = load (h + q);
                const auto column = [&] (int l, Vec hl) {
                    const float* weights = w.recurrent[q + l] + firstRow + b * lanes;
 #pragma GCC unroll 64
                    for (int v = 0; v < block; ++v)
                        acc[0][v] += load (weights + v * lanes) * hl;
                };
                column (0, broadcastLane<0> (hq));
                column (1, broadcastLane<1> (hq));
                column (2, broadcastLane<2> (hq));
                column (3, broadcastLane<3> (hq));
            }
        }
        else
#endif
        {
            // Rolled: fully unrolled, GCC emits each row's additions back to back and the step
            // waits on one dependency chain at a time.
#pragma GCC unroll 1
            for (int j = 0; j < columnsPerSplit; ++j)
#pragma GCC unroll 8
                for (int s = 0; s < splits; ++s)
                {
                    const int column = s * columnsPerSplit + j;
                    const float* weights = w.recurrent[column] + firstRow + b * lanes;
                    const float hj = h[column]; // a scalar operand is broadcast
#pragma GCC unroll 64
                    for (int v = 0; v < block; ++v)
                        acc[s][v] += load (weights + v * lanes) * hj;
                }
        }

#pragma GCC unroll 64
        for (int v = 0; v < block; ++v)
        {
            auto sum = acc[0][v];
#pragma GCC unroll 8
            for (int s = 1; s < splits; ++s)
                sum += acc[s][v];
            sums[b + v] = sum;
        }
    }
}

inline Vec inputTerm (const GruKernelWeights& w, const float* bias, int row, const float* x)
{
    return load (bias) + load (w.inputAudio + row) * x[0] + load (w.inputFuzz + row) * x[1];
}

inline float step (const GruKernelWeights& w, float* h, const float* x)
{
    constexpr int hv = hiddenVectors;
    static_assert (firstVectors > 0 && firstVectors < 3 * hv);

    // Reset and update rows start from their input terms, candidate rows from their recurrent
    // bias alone (the reset gate scales that part).
    Vec g[3 * hv];
#pragma GCC unroll 16
    for (int v = 0; v < 2 * hv; ++v)
        g[v] = inputTerm (w, w.gateBias + v * lanes, v * lanes, x);
#pragma GCC unroll 16
    for (int v = 2 * hv; v < 3 * hv; ++v)
        g[v] = load (w.gateBias + v * lanes);

    // Every row is summed before any activation: measured, the reset gate's activation placed
    // between the two passes holds up the second one more than it gains by starting early.
    addRecurrent<firstVectors, firstBlock, firstSplits> (w, 0, h, g);
    addRecurrent<3 * hv - firstVectors, restBlock, restSplits> (w, firstVectors * lanes, h, g + firstVectors);

    // The reset gate r = 1 / (1 + 2^u) scales the candidate's recurrent part: one division.
    Vec r[hv];
#pragma GCC unroll 16
    for (int v = 0; v < hv; ++v)
        r[v] = g[v];
    exp2Clamped (r);
#pragma GCC unroll 16
    for (int v = 0; v < hv; ++v)
        g[2 * hv + v] /= r[v] + 1.0f;

    // The update gate and the candidate, all units in one pass: measured at x86-64-v2, where 16
    // registers cannot hold them all, the spills cost less than running the exponentials in two
    // groups of half the width.
    // With ez = 2^uz and en = 2^un, z = 1 / (1 + ez) and n = (1 - en) / (1 + en), the new state
    // n + z (h - n) is one quotient: ((1 - en) ez + (1 + en) h) / ((1 + en) (1 + ez)). True
    // divisions, measured no slower than refining the processor's reciprocal estimate at AVX2.
    Vec zn[2 * hv];
#pragma GCC unroll 16
    for (int v = 0; v < hv; ++v)
    {
        const int unit = v * lanes;
        zn[v] = g[hv + v];
        zn[hv + v] = inputTerm (w, w.candidateInputBias + unit, 2 * numHidden + unit, x) + g[2 * hv + v];
    }
    exp2Clamped (zn);

    Vec out {};
#pragma GCC unroll 16
    for (int v = 0; v < hv; ++v)
    {
        const int unit = v * lanes;
        const auto ez = zn[v];
        const auto en = zn[hv + v];
        const auto a = 1.0f + en;
        const auto next = ((1.0f - en) * ez + load (h + unit) * a) / (a * (ez + 1.0f));
        store (h + unit, next);
        out += load (w.output + unit) * next;
    }
    return horizontalSum (out) + w.outputBias;
}
} // namespace

extern "C" float MORRASK_GRU_KERNEL_ENTRY (const GruKernelWeights* weights, float* hidden, const float* input)
{
    return step (*weights, hidden, input);
}

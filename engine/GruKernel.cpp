// The network step, compiled once for each instruction-set level (cmake/MorraskNetwork.cmake):
// the vector width follows the -march the file is built with, and MORRASK_GRU_KERNEL_ENTRY names
// the one symbol the level's object keeps global. Everything else here has internal linkage and
// uses GCC's vector extensions only, with no library template a wider build could share.

#include "engine/GruKernel.h"
#include "engine/KernelVector.h"

#include <immintrin.h>

#ifndef MORRASK_GRU_KERNEL_ENTRY
#error "engine/GruKernel.cpp is built once per level with MORRASK_GRU_KERNEL_ENTRY defined"
#endif

namespace
{
constexpr int numHidden = GruKernelWeights::numHidden;
constexpr int numGateRows = GruKernelWeights::numGateRows;
constexpr int columnVectors = numGateRows / lanes;
constexpr int hiddenVectors = numHidden / lanes;

// Register blocking per level, measured: rows held per pass over the columns, partial sums per row
// (for one network and for two), and how far the column loop unrolls. With 16 registers the
// column loop stays rolled: fully unrolled, GCC emits each row's 32 additions back to back and
// the step waits on one dependency chain at a time. With AVX-512's 32 registers all 96 rows fit.
#if defined(__AVX512F__)
constexpr int singleBlock = 6, singleSplits = 4, pairBlock = 6, pairSplits = 2, columnUnroll = 32;
#elif defined(__AVX2__)
constexpr int singleBlock = 12, singleSplits = 1, pairBlock = 6, pairSplits = 1, columnUnroll = 1;
#else
constexpr int singleBlock = 8, singleSplits = 1, pairBlock = 6, pairSplits = 1, columnUnroll = 1;
#endif

inline Vec splat (float x)
{
    return Vec {} + x;
}

// x86's min and max (the second operand when either is NaN), which GCC will not infer from a
// comparison without finite-math assumptions that the state's clamping must not make.
inline Vec minimum (Vec a, Vec b)
{
#if defined(__AVX512F__)
    return _mm512_mask_min_ps (a, 0xffff, a, b);   // GCC 12 warns on the unmasked form's undefined source
#elif defined(__AVX2__)
    return _mm256_min_ps (a, b);
#else
    return _mm_min_ps (a, b);
#endif
}

inline Vec maximum (Vec a, Vec b)
{
#if defined(__AVX512F__)
    return _mm512_mask_max_ps (a, 0xffff, a, b);
#elif defined(__AVX2__)
    return _mm256_max_ps (a, b);
#else
    return _mm_max_ps (a, b);
#endif
}

inline float horizontalSum (Vec v)
{
    float lane[lanes];
    store (lane, v);
    for (int width = lanes / 2; width > 0; width /= 2)
        for (int i = 0; i < width; ++i)
            lane[i] += lane[i + width];
    return lane[0];
}

// tanh by the rational minimax fit that Eigen uses for float (a few ulps on [-7.9, 7.9], where
// tanh reaches 1 in float), with both polynomials by Estrin's scheme: the step's recurrence runs
// through two of these, so their depth, not their operation count, is what costs.
inline Vec tanhApprox (Vec x)
{
    const auto limit = splat (7.90531110763549805f);
    x = maximum (minimum (x, limit), -limit); // a NaN becomes +limit: the state stays finite

    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x8 = x4 * x4;

    const auto p01 = 4.89352455891786e-03f + 6.37261928875436e-04f * x2;
    const auto p23 = 1.48572235717979e-05f + 5.12229709037114e-08f * x2;
    const auto p45 = -8.60467152213735e-11f + 2.00018790482477e-13f * x2;
    const auto p6 = -2.76076847742355e-16f * x4;
    const auto p = (p01 + p23 * x4) + (p45 + p6) * x8;

    const auto q = (4.89352518554385e-03f + 2.26843463243900e-03f * x2)
                   + (1.18534705686654e-04f + 1.19825839466702e-06f * x2) * x4;

    return p * (x / q);
}

// The step for `nets` networks side by side. The recurrent product runs over blocks of
// `blockVectors` vectors of gate rows, each held in registers for all networks while the 32
// columns stream past (one weight load serves every network); `splits` independent partial sums
// per row shorten the chain of dependent multiply-adds.
template <int nets, int blockVectors, int splits>
inline void step (const GruKernelWeights& w, float* const (&h)[nets], const float* const (&x)[nets], float* y)
{
    static_assert (columnVectors % blockVectors == 0 && numHidden % splits == 0);
    constexpr int columnsPerSplit = numHidden / splits;

    alignas (64) float gates[nets][numGateRows];

#pragma GCC unroll 8
    for (int block = 0; block < columnVectors; block += blockVectors)
    {
        Vec acc[splits][nets][blockVectors];

#pragma GCC unroll 64
        for (int k = 0; k < nets; ++k)
#pragma GCC unroll 64
            for (int v = 0; v < blockVectors; ++v)
            {
                const int row = (block + v) * lanes;
                auto start = load (w.gateBias + row);
                if (row < 2 * numHidden) // reset and update rows take their input term here
                    start += load (w.inputAudio + row) * x[k][0] + load (w.inputFuzz + row) * x[k][1];
                acc[0][k][v] = start;
#pragma GCC unroll 8
                for (int s = 1; s < splits; ++s)
                    acc[s][k][v] = Vec {};
            }

#pragma GCC unroll columnUnroll
        for (int j = 0; j < columnsPerSplit; ++j)
#pragma GCC unroll 8
            for (int s = 0; s < splits; ++s)
            {
                const int column = s * columnsPerSplit + j;
                const float* weights = w.recurrent[column] + block * lanes;
#pragma GCC unroll 64
                for (int k = 0; k < nets; ++k)
                {
                    const float hj = h[k][column]; // a scalar operand is broadcast
#pragma GCC unroll 64
                    for (int v = 0; v < blockVectors; ++v)
                        acc[s][k][v] += load (weights + v * lanes) * hj;
                }
            }

#pragma GCC unroll 64
        for (int k = 0; k < nets; ++k)
#pragma GCC unroll 64
            for (int v = 0; v < blockVectors; ++v)
            {
                auto sum = acc[0][k][v];
#pragma GCC unroll 8
                for (int s = 1; s < splits; ++s)
                    sum += acc[s][k][v];
                store (gates[k] + (block + v) * lanes, sum);
            }
    }

    const auto half = splat (0.5f);
    const auto candidateRow = 2 * numHidden;

#pragma GCC unroll 64
    for (int k = 0; k < nets; ++k)
    {
        Vec out {};
#pragma GCC unroll 64
        for (int u = 0; u < hiddenVectors; ++u)
        {
            const int unit = u * lanes;
            const auto r = half + half * tanhApprox (load (gates[k] + unit));
            const auto z = half + half * tanhApprox (load (gates[k] + numHidden + unit));
            const auto input = load (w.candidateInputBias + unit)
                               + load (w.inputAudio + candidateRow + unit) * x[k][0]
                               + load (w.inputFuzz + candidateRow + unit) * x[k][1];
            const auto candidate = tanhApprox (input + r * load (gates[k] + candidateRow + unit));
            const auto next = candidate + z * (load (h[k] + unit) - candidate);
            store (h[k] + unit, next);
            out += load (w.output + unit) * next;
        }
        y[k] = horizontalSum (out) + w.outputBias;
    }
}

} // namespace

extern "C" void MORRASK_GRU_KERNEL_ENTRY (const GruKernelWeights* weights, float* hiddenA, float* hiddenB,
                                          const float* inputA, const float* inputB, float* outputs)
{
    if (hiddenB == nullptr)
    {
        float* const h[1] { hiddenA };
        const float* const x[1] { inputA };
        step<1, singleBlock, singleSplits> (*weights, h, x, outputs);
    }
    else
    {
        float* const h[2] { hiddenA, hiddenB };
        const float* const x[2] { inputA, inputB };
        step<2, pairBlock, pairSplits> (*weights, h, x, outputs);
    }
}

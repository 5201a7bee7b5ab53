// The network step for 64-bit ARM (ARMv8.0-A, Advanced SIMD), the weights laid out as for every
// other level (engine/GruKernel.h). Written with NEON intrinsics rather than the generic vector
// code of engine/GruKernel.cpp for three things GCC does not do from that code: a multiply-add by
// one lane of a register (four state values per load, no broadcast), all 96 gate rows held in
// the 32 vector registers at once, and the reciprocal estimate with Newton steps in place of
// divisions, which on the Cortex-A72 hold one of its two floating-point pipes for many cycles.

#include "engine/GruKernel.h"

#include <arm_neon.h>

#ifndef MORRASK_GRU_KERNEL_ENTRY
 #error "engine/GruKernelNeon.cpp is built with MORRASK_GRU_KERNEL_ENTRY defined"
#endif

namespace
{
constexpr int numHidden = GruKernelWeights::numHidden;
constexpr int lanes = 4;
constexpr int hv = numHidden / lanes; // vectors per gate
constexpr int rowVectors = 3 * hv;

// u clamped to [-60, 60] on its bit pattern by an unsigned then a signed integer minimum, as at
// the other levels (engine/GruKernel.cpp explains why the two minimums clamp both ends): off the
// floating-point pipes, which the products keep busy.
inline float32x4_t clampedExponent (float32x4_t u)
{
    const auto capped = vminq_u32 (vreinterpretq_u32_f32 (u), vdupq_n_u32 (0xc2700000u)); // -60.0f
    return vreinterpretq_f32_s32 (vminq_s32 (vreinterpretq_s32_u32 (capped), vdupq_n_s32 (0x42700000))); // 60.0f
}

// 2^u for each of `count` vectors, u clamped to [-60, 60]: the nearest integer k goes to the
// exponent, the same degree-4 polynomial as the other levels gives 2^f for f in [-0.5, 0.5]. Stage
// by stage across the vectors, so that their dependency chains run side by side.
template <int count>
inline void exp2Clamped (float32x4_t (&u)[count])
{
    int32x4_t k[count];
#pragma GCC unroll 16
    for (int i = 0; i < count; ++i)
    {
        u[i] = clampedExponent (u[i]);
        const auto rounded = vrndnq_f32 (u[i]);
        k[i] = vshlq_n_s32 (vcvtq_s32_f32 (rounded), 23);
        u[i] = vsubq_f32 (u[i], rounded);
    }

#pragma GCC unroll 16
    for (int i = 0; i < count; ++i)
    {
        const auto f = u[i];
        auto p = vfmaq_n_f32 (vdupq_n_f32 (5.590682849287987e-2f), f, 9.582576341927052e-3f);
        p = vfmaq_f32 (vdupq_n_f32 (2.4024106562137604e-1f), p, f);
        p = vfmaq_f32 (vdupq_n_f32 (6.931241154670715e-1f), p, f);
        p = vfmaq_f32 (vdupq_n_f32 (1.0f), p, f);
        u[i] = vreinterpretq_f32_s32 (vaddq_s32 (vreinterpretq_s32_f32 (p), k[i]));
    }
}

// 1 / d for d in [1, 2^121]: the estimate (8 bits) and two Newton steps, within two units in the
// last place. Each step is a multiply and a fused step instruction, both pipelined.
inline float32x4_t reciprocal (float32x4_t d)
{
    auto x = vrecpeq_f32 (d);
    x = vmulq_f32 (x, vrecpsq_f32 (d, x));
    return vmulq_f32 (x, vrecpsq_f32 (d, x));
}

inline float32x4_t inputTerm (const float* bias, const float* audio, const float* fuzz, const float* x)
{
    return vfmaq_n_f32 (vfmaq_n_f32 (vld1q_f32 (bias), vld1q_f32 (audio), x[0]), vld1q_f32 (fuzz), x[1]);
}

// Column q + l of the recurrent weights times state value h[q + l], lane l of hq, added to all
// 24 gate vectors.
template <int l>
inline void addColumn (const GruKernelWeights& w, int q, float32x4_t hq, float32x4_t (&g)[rowVectors])
{
    const float* column = w.recurrent[q + l];
#pragma GCC unroll 24
    for (int v = 0; v < rowVectors; ++v)
        g[v] = vfmaq_laneq_f32 (g[v], vld1q_f32 (column + v * lanes), hq, l);
}

inline float step (const GruKernelWeights& w, float* h, const float* x)
{
    // All 24 gate vectors stay in registers while the 32 columns stream past: 24 independent
    // chains of multiply-adds cover the latency on every core, and 8 registers are left for the
    // state and the loads. Reset and update rows start from their input terms, candidate rows
    // from their recurrent bias alone (the reset gate scales that part).
    float32x4_t g[rowVectors];
#pragma GCC unroll 16
    for (int v = 0; v < 2 * hv; ++v)
        g[v] = inputTerm (w.gateBias + v * lanes, w.inputAudio + v * lanes, w.inputFuzz + v * lanes, x);
#pragma GCC unroll 8
    for (int v = 2 * hv; v < rowVectors; ++v)
        g[v] = vld1q_f32 (w.gateBias + v * lanes);

#pragma GCC unroll 1
    for (int q = 0; q < numHidden; q += lanes)
    {
        const auto hq = vld1q_f32 (h + q);
        addColumn<0> (w, q, hq, g);
        addColumn<1> (w, q, hq, g);
        addColumn<2> (w, q, hq, g);
        addColumn<3> (w, q, hq, g);
    }

    // The reset gate r = 1 / (1 + 2^u) scales the candidate's recurrent part.
    float32x4_t r[hv];
#pragma GCC unroll 8
    for (int v = 0; v < hv; ++v)
        r[v] = g[v];
    exp2Clamped (r);

    // With ez = 2^uz and en = 2^un, z = 1 / (1 + ez) and n = (1 - en) / (1 + en), the new state
    // n + z (h - n) is one quotient: ((1 - en) ez + (1 + en) h) / ((1 + en) (1 + ez)).
    float32x4_t zn[2 * hv];
#pragma GCC unroll 8
    for (int v = 0; v < hv; ++v)
    {
        const int row = 2 * numHidden + v * lanes;
        const auto candidate = vmulq_f32 (g[2 * hv + v], reciprocal (vaddq_f32 (r[v], vdupq_n_f32 (1.0f))));
        zn[v] = g[hv + v];
        zn[hv + v] = vaddq_f32 (inputTerm (w.candidateInputBias + v * lanes, w.inputAudio + row, w.inputFuzz + row, x), candidate);
    }
    exp2Clamped (zn);

    const auto one = vdupq_n_f32 (1.0f);
    auto out = vdupq_n_f32 (0.0f);
#pragma GCC unroll 8
    for (int v = 0; v < hv; ++v)
    {
        const int unit = v * lanes;
        const auto ez = zn[v];
        const auto en = zn[hv + v];
        const auto a = vaddq_f32 (one, en);
        const auto numerator = vfmaq_f32 (vmulq_f32 (vsubq_f32 (one, en), ez), vld1q_f32 (h + unit), a);
        const auto next = vmulq_f32 (numerator, reciprocal (vmulq_f32 (a, vaddq_f32 (ez, one))));
        vst1q_f32 (h + unit, next);
        out = vfmaq_f32 (out, vld1q_f32 (w.output + unit), next);
    }
    return vaddvq_f32 (out) + w.outputBias;
}
} // namespace

extern "C" float MORRASK_GRU_KERNEL_ENTRY (const GruKernelWeights* weights, float* hidden, const float* input)
{
    return step (*weights, hidden, input);
}

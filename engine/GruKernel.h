#pragma once

// The network step as plain data and one C entry point per instruction-set level. The entry points
// are built from engine/GruKernel.cpp once for each level, each in an object of its own whose other
// symbols are all local, so no code compiled for a wider level can stand in for the baseline's.
// Nothing in this header is inline: it only describes memory.

// A GRU(2, 32) + Linear(32, 1) laid out for the kernel. Column j of the recurrent matrix holds the
// weights of hidden unit j for all 96 gate rows (reset 0-31, update 32-63, candidate 64-95), so a
// step is 32 scaled column additions. Every gate row (weights and biases) is stored multiplied by
// its row scale, so that the sums come out as the exponents of two the activations need:
// sigmoid(v) = 1 / (1 + 2^u) with u = gateScale * v, and tanh(v) = (1 - 2^u) / (1 + 2^u) with
// u = candidateScale * v.
struct GruKernelWeights
{
    static constexpr int numHidden = 32;
    static constexpr int numGateRows = 3 * numHidden;

    static constexpr float gateScale = -1.44269504088896341f; // -log2 (e)
    static constexpr float candidateScale = 2.0f * gateScale;

    alignas (64) float recurrent[numHidden][numGateRows];
    alignas (64) float inputAudio[numGateRows];
    alignas (64) float inputFuzz[numGateRows];
    // Rows 0-63: input plus recurrent bias of the reset and update gates; rows 64-95: the
    // candidate's recurrent bias, which the reset gate scales.
    alignas (64) float gateBias[numGateRows];
    alignas (64) float candidateInputBias[numHidden];
    alignas (64) float output[numHidden];
    float outputBias;
};

// Steps one network: the hidden state (32 floats) is read and overwritten, the input is the pair
// (audio sample, fuzz value); returns the output sample.
using GruStepFunction = float (*) (const GruKernelWeights* weights, float* hidden, const float* input);

extern "C"
{
#if defined(__aarch64__)
// engine/GruKernel.cpp in plain vector code, and the NEON step (engine/GruKernelNeon.cpp).
float morrask_gru_step_portable (const GruKernelWeights*, float*, const float*);
float morrask_gru_step_neon (const GruKernelWeights*, float*, const float*);
#else
float morrask_gru_step_v2 (const GruKernelWeights*, float*, const float*);
float morrask_gru_step_v3 (const GruKernelWeights*, float*, const float*);
float morrask_gru_step_v4 (const GruKernelWeights*, float*, const float*);
#endif
}

#pragma once

// The network step as plain data and one C entry point per instruction-set level. The entry points
// are built from engine/GruKernel.cpp once for each level, each in an object of its own whose other
// symbols are all local, so no code compiled for a wider level can stand in for the baseline's.
// Nothing in this header is inline: it only describes memory.

// A GRU(2, 32) + Linear(32, 1) laid out for the kernel. Column j of the recurrent matrix holds the
// weights of hidden unit j for all 96 gate rows (reset 0-31, update 32-63, candidate 64-95), so a
// step is 32 scaled column additions. Every reset and update row (weights and biases) is stored
// halved: the kernel takes sigmoid(v) as 0.5 + 0.5 tanh(v / 2), and halving is exact.
struct GruKernelWeights
{
    static constexpr int numHidden = 32;
    static constexpr int numGateRows = 3 * numHidden;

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

// Steps one network (hiddenB == nullptr; inputB and outputs[1] unused) or two networks that share
// the weights, side by side. Each hidden state is 32 floats, read and overwritten; each input is
// the pair (audio sample, fuzz value).
using GruStepFunction = void (*) (const GruKernelWeights* weights, float* hiddenA, float* hiddenB,
                                  const float* inputA, const float* inputB, float* outputs);

extern "C"
{
void morrask_gru_step_v2 (const GruKernelWeights*, float*, float*, const float*, const float*, float*);
void morrask_gru_step_v3 (const GruKernelWeights*, float*, float*, const float*, const float*, float*);
void morrask_gru_step_v4 (const GruKernelWeights*, float*, float*, const float*, const float*, float*);
}

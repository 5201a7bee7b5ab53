#pragma once

#include "engine/GruKernel.h"
#include "engine/SimdDispatch.h"

#include <Eigen/Core>

#include <cstddef>

// One gated recurrent unit layer (2 inputs, 32 hidden units) followed by a dense layer with one
// output: the network that plays the pedal's circuit, one step per sample.
//
// The weight layout is that of a PyTorch nn.GRU(2, 32) followed by nn.Linear(32, 1): gates in the
// order reset, update, candidate; weight_ih (96 x 2), weight_hh (96 x 32), bias_ih, bias_hh,
// then the output weights and bias, all little-endian float32, 3489 values.
//
// The step itself runs in the build for the processor's widest vector unit (see SimdDispatch).
class GruModel
{
public:
    static constexpr int numInputs = 2;
    static constexpr int numHidden = 32;
    static constexpr int numGateRows = 3 * numHidden;
    static constexpr int numWeights = numGateRows * numInputs + numGateRows * numHidden + 2 * numGateRows + numHidden + 1;
    static constexpr int numWeightBytes = numWeights * 4;

    using Vector = Eigen::Matrix<float, numHidden, 1>;

    GruModel();

    // Reads exactly numWeights little-endian floats from data. The byte count is not consulted:
    // the weights are a fixed asset of the plug-in. Clears the hidden state.
    void loadWeights (const void* data, std::size_t numBytes);

    // One network step on the input pair (audio sample, fuzz value); returns the output sample
    // and advances the hidden state.
    float forward (const float* input) noexcept;

    // One step of two networks that hold the same weights (a's are used), e.g. the two channels
    // of a stereo signal; each output equals what forward() gives. When the two inputs and the two
    // hidden states are bit-identical (a mono source on a stereo track, once the states have met),
    // a is stepped alone and its output and state are copied to b. The step runs at a's
    // instruction-set level; a and b must be distinct objects.
    static void forwardPair (GruModel& a, GruModel& b, const float* inputA, const float* inputB, float& outA, float& outB) noexcept;

    void resetState();

    // The hidden state that a constant input settles the network at: a run of steps from `start`
    // brings it near, Newton's method finishes, so that slow modes need not be waited out. Leaves
    // the network's own state untouched. Not for the audio thread.
    Vector restingState (const float* input, const Vector& start, int steps) const;
    float outputAt (const Vector& state) const noexcept;

    const Vector& getHiddenState() const noexcept { return hidden; }
    void setHiddenState (const Vector& state) noexcept { hidden = state; }

    // The instruction-set level this network steps with: SimdDispatch::chosen() unless set here.
    // A level the processor lacks gives the widest it has.
    void setSimdLevel (SimdDispatch::Level level) noexcept;
    SimdDispatch::Level getSimdLevel() const noexcept { return level; }

private:
    GruKernelWeights weights {};
    Vector hidden;
    SimdDispatch::Level level;
    GruStepFunction step;
};

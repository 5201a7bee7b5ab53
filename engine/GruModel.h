#pragma once

#include <Eigen/Core>

#include <cstddef>

// One gated recurrent unit layer (2 inputs, 32 hidden units) followed by a dense layer with one
// output: the network that plays the pedal's circuit, one step per sample.
//
// The weight layout is that of a PyTorch nn.GRU(2, 32) followed by nn.Linear(32, 1): gates in the
// order reset, update, candidate; weight_ih (96 x 2), weight_hh (96 x 32), bias_ih, bias_hh,
// then the output weights and bias, all little-endian float32, 3489 values.
class GruModel
{
public:
    static constexpr int numInputs = 2;
    static constexpr int numHidden = 32;
    static constexpr int numGateRows = 3 * numHidden;
    static constexpr int numWeights = numGateRows * numInputs + numGateRows * numHidden
                                      + 2 * numGateRows + numHidden + 1;
    static constexpr int numWeightBytes = numWeights * 4;

    using Vector = Eigen::Matrix<float, numHidden, 1>;

    GruModel();

    // Reads exactly numWeights little-endian floats from data. The byte count is not consulted:
    // the weights are a fixed asset of the plug-in.
    void loadWeights (const void* data, std::size_t numBytes);

    // One network step on the input pair (audio sample, fuzz value); returns the output sample
    // and advances the hidden state.
    float forward (const float* input);

    void resetState();

    void setHiddenState (const Vector& state) noexcept { hidden = state; }

    // The hidden state that a constant input settles the network at: a run of steps from `start`
    // brings it near, Newton's method finishes, so that slow modes need not be waited out. Leaves
    // the network's own state untouched. Not for the audio thread.
    Vector restingState (const float* input, const Vector& start, int steps) const;
    float outputAt (const Vector& state) const noexcept { return outputWeights.dot (state) + outputBias; }

    const Vector& getHiddenState() const noexcept { return hidden; }

private:
    using GateVector = Eigen::Matrix<float, numGateRows, 1>;

    // The three gates' blocks are stacked (reset rows 0-31, update 32-63, candidate 64-95) so one
    // matrix-vector product serves all of them; each row's arithmetic is the same as with three
    // separate matrices.
    Eigen::Matrix<float, numGateRows, numInputs> inputWeights;
    GateVector inputBias;
    Eigen::Matrix<float, numGateRows, numHidden> recurrentWeights;
    GateVector recurrentBias;
    Vector outputWeights;
    float outputBias = 0.0f;

    Vector hidden;
    Vector ones;
};

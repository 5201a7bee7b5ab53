/*
 * Turns the raw weight data into the kernel's scaled layout, steps the network one sample at a
 * time and solves for the state a constant input settles at. loadWeights multiplies each gate row
 * by rowScale and restingState divides it out again, so both must keep using the same factors.
 * Steps go through a function pointer that setSimdLevel picks; the kernel reads the weights and
 * advances the hidden state in place. Loading weights clears that state.
 */
#include "engine/GruModel.h"

#include <Eigen/LU>

#include <cstdint>
#include <cstring>

namespace
{
// Assembles the value by shifts, so neither the machine's byte order nor the alignment of the data
// matters: 00 00 80 3F gives 0x3F800000, which is 1.0f.
float readLittleEndianFloat (const unsigned char* bytes, int index)
{
    const auto* p = bytes + 4 * index;
    const auto bits = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
                      | ((std::uint32_t) p[3] << 24);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// The factor each gate row is stored with (see GruKernelWeights).
float rowScale (int row) noexcept
{
    return row < 2 * GruKernelWeights::numHidden ? GruKernelWeights::gateScale : GruKernelWeights::candidateScale;
}

// Compares bit patterns, not values: 0.0f and -0.0f count as different, and a NaN equals its own
// copy.
bool bitIdentical (const float* a, const float* b, int count) noexcept
{
    std::uint32_t difference = 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t x, y;
        std::memcpy (&x, a + i, sizeof (x));
        std::memcpy (&y, b + i, sizeof (y));
        difference |= x ^ y;
    }
    return difference == 0;
}
} // namespace

GruModel::GruModel()
{
    hidden.setZero();
    setSimdLevel (SimdDispatch::chosen());
}

void GruModel::setSimdLevel (SimdDispatch::Level requested) noexcept
{
    level = SimdDispatch::usable (requested);
    step = SimdDispatch::gruStep (level);
}

void GruModel::loadWeights (const void* data, std::size_t)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto read = [bytes] (int index) { return readLittleEndianFloat (bytes, index); };

    // With 96 gate rows the sections start at 192, 3264, 3360 and 3456, and the last value read,
    // the output bias, has index 3488.
    constexpr int recurrentStart = numGateRows * numInputs;
    constexpr int inputBiasStart = recurrentStart + numGateRows * numHidden;
    constexpr int recurrentBiasStart = inputBiasStart + numGateRows;
    constexpr int outputStart = recurrentBiasStart + numGateRows;

    for (int row = 0; row < numGateRows; ++row)
    {
        weights.inputAudio[row] = rowScale (row) * read (row * numInputs);
        weights.inputFuzz[row] = rowScale (row) * read (row * numInputs + 1);

        // The data runs row by row while the kernel wants one column per hidden unit, so the
        // indices swap: row 1, column 2 is read from 192 + 32 + 2 = 226 and lands in
        // recurrent[2][1].
        for (int col = 0; col < numHidden; ++col)
            weights.recurrent[col][row] = rowScale (row) * read (recurrentStart + row * numHidden + col);

        const auto inputBias = read (inputBiasStart + row);
        const auto recurrentBias = read (recurrentBiasStart + row);
        // The reset gate scales the candidate's recurrent part including its bias, so there the
        // two biases must stay apart; in the gate rows they are merely added and can be merged.
        if (row < 2 * numHidden)
            weights.gateBias[row] = rowScale (row) * (inputBias + recurrentBias);
        else
        {
            weights.gateBias[row] = rowScale (row) * recurrentBias;
            weights.candidateInputBias[row - 2 * numHidden] = rowScale (row) * inputBias;
        }
    }

    for (int j = 0; j < numHidden; ++j)
        weights.output[j] = read (outputStart + j);
    weights.outputBias = read (outputStart + numHidden);

    hidden.setZero();
}

float GruModel::forward (const float* input) noexcept
{
    return step (&weights, hidden.data(), input);
}

void GruModel::forwardPair (GruModel& a, GruModel& b, const float* inputA, const float* inputB, float& outA, float& outB) noexcept
{
    if (bitIdentical (inputA, inputB, numInputs) && bitIdentical (a.hidden.data(), b.hidden.data(), numHidden))
    {
        outA = outB = a.step (&a.weights, a.hidden.data(), inputA);
        b.hidden = a.hidden;
        return;
    }

    // One after the other: measured at x86-64-v2 and -v3, a kernel stepping both side by side was
    // no faster per channel, since a step is bound by its multiply-adds, not by the weight loads
    // two networks would share.
    outA = a.step (&a.weights, a.hidden.data(), inputA);
    // b is stepped with a's weights and a's kernel; only the hidden state is its own.
    outB = a.step (&a.weights, b.hidden.data(), inputB);
}

void GruModel::resetState()
{
    hidden.setZero();
}

GruModel::Vector GruModel::restingState (const float* input, const Vector& start, int steps) const
{
    constexpr int n = numHidden;

    // The copy takes the steps, so this network's state stays as it was.
    GruModel walker (*this);
    walker.setHiddenState (start);
    for (int i = 0; i < steps; ++i)
        walker.forward (input);

    using Matrix = Eigen::Matrix<double, n, n>;
    using Column = Eigen::Matrix<double, n, 1>;

    // The network's terms as PyTorch defines them, undoing the kernel's row scales: for the
    // reset and update rows both biases sit in the input term.
    Eigen::Matrix<double, numGateRows, numHidden> u;
    Eigen::Matrix<double, numGateRows, 1> inputTerm, bias;
    for (int row = 0; row < numGateRows; ++row)
    {
        const auto unscale = 1.0 / (double) rowScale (row);
        for (int col = 0; col < n; ++col)
            u (row, col) = unscale * (double) weights.recurrent[col][row];

        const auto x = (double) weights.inputAudio[row] * input[0] + (double) weights.inputFuzz[row] * input[1];
        inputTerm (row) = unscale * (x + (row < 2 * n ? weights.gateBias[row] : weights.candidateInputBias[row - 2 * n]));
        bias (row) = row < 2 * n ? 0.0 : unscale * (double) weights.gateBias[row];
    }

    const auto sigmoid = [] (const Column& a) { return Column (((-a).array().exp() + 1.0).inverse()); };

    // Newton on g (h) = step (h) - h, in double precision.
    Column h = walker.getHiddenState().cast<double>();

    for (int iteration = 0; iteration < 20; ++iteration)
    {
        const Eigen::Matrix<double, numGateRows, 1> recurrent = u * h + bias;
        const Column r = sigmoid (inputTerm.head<n>() + recurrent.head<n>());
        const Column z = sigmoid (inputTerm.segment<n> (n) + recurrent.segment<n> (n));
        const Column c = (inputTerm.tail<n>() + r.cwiseProduct (recurrent.tail<n>())).array().tanh().matrix();
        const Column next = (Column::Ones() - z).cwiseProduct (c) + z.cwiseProduct (h);
        const Column residual = next - h;

        // Tested before the update, so the state returned is the one whose residual was measured.
        if (residual.cwiseAbs().maxCoeff() < 1.0e-12)
            return h.cast<float>();

        const Matrix dr = r.cwiseProduct (Column::Ones() - r).asDiagonal() * u.topRows<n>();
        const Matrix dz = z.cwiseProduct (Column::Ones() - z).asDiagonal() * u.middleRows<n> (n);
        const Matrix dc = (Column::Ones() - c.cwiseProduct (c)).asDiagonal()
                          * (recurrent.tail<n>().asDiagonal() * dr + r.asDiagonal() * u.bottomRows<n>());
        // Product rule on (1 - z) * c + z * h: the factor h - c gathers both terms in dz, and the
        // diagonal of z comes from h itself.
        const Matrix jacobian = (Column::Ones() - z).asDiagonal() * dc + (h - c).asDiagonal() * dz + Matrix (z.asDiagonal());

        // g subtracts h, so its derivative is the step's Jacobian minus the identity.
        h -= (jacobian - Matrix::Identity()).partialPivLu().solve (residual);

        // partialPivLu does not report a singular matrix, but one can show as infinities or NaN in
        // h; the loop then gives up.
        if (! h.allFinite())
            break;
    }

    // No convergence: the plain run is the best there is.
    return walker.getHiddenState();
}

float GruModel::outputAt (const Vector& state) const noexcept
{
    // Output weights are stored without a row scale, so none is undone here.
    float sum = weights.outputBias;
    for (int j = 0; j < numHidden; ++j)
        sum += weights.output[j] * state (j);
    return sum;
}

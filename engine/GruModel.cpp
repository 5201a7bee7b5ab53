#include "engine/GruModel.h"

#include <Eigen/LU>

#include <cstdint>
#include <cstring>

namespace
{
float readLittleEndianFloat (const unsigned char* bytes, int index)
{
    const auto* p = bytes + 4 * index;
    const auto bits = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8)
                      | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}
} // namespace

GruModel::GruModel()
{
    inputWeights.setZero();
    inputBias.setZero();
    recurrentWeights.setZero();
    recurrentBias.setZero();
    outputWeights.setZero();
    hidden.setZero();
    ones.setOnes();
}

void GruModel::loadWeights (const void* data, std::size_t)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    int k = 0;

    for (int row = 0; row < numGateRows; ++row)
        for (int col = 0; col < numInputs; ++col)
            inputWeights (row, col) = readLittleEndianFloat (bytes, k++);

    for (int row = 0; row < numGateRows; ++row)
        for (int col = 0; col < numHidden; ++col)
            recurrentWeights (row, col) = readLittleEndianFloat (bytes, k++);

    for (int row = 0; row < numGateRows; ++row)
        inputBias (row) = readLittleEndianFloat (bytes, k++);

    for (int row = 0; row < numGateRows; ++row)
        recurrentBias (row) = readLittleEndianFloat (bytes, k++);

    for (int j = 0; j < numHidden; ++j)
        outputWeights (j) = readLittleEndianFloat (bytes, k++);

    outputBias = readLittleEndianFloat (bytes, k);

    hidden.setZero();
    ones.setOnes();
}

float GruModel::forward (const float* input)
{
    constexpr int n = numHidden;

    // Input term W x + b_i for all three gates; with only two inputs two scaled columns beat a
    // general product.
    GateVector inputTerm = inputWeights.col (0) * input[0] + inputWeights.col (1) * input[1] + inputBias;

    GateVector recurrentTerm;
    recurrentTerm.noalias() = recurrentWeights * hidden;

    // Reset and update gates together: sigma ((W x + b_i) + U h + b_h).
    Eigen::Matrix<float, 2 * n, 1> gates = (inputTerm.head<2 * n>() + recurrentTerm.head<2 * n>())
                                           + recurrentBias.head<2 * n>();
    gates = ((-gates).array().exp() + 1.0f).inverse().matrix();

    const auto r = gates.head<n>();
    const auto z = gates.tail<n>();

    // Candidate: the reset gate scales the whole recurrent term, bias included.
    Vector candidate = (inputTerm.tail<n>()
                        + r.cwiseProduct (recurrentTerm.tail<n>() + recurrentBias.tail<n>()))
                           .array()
                           .tanh()
                           .matrix();

    hidden = (ones - z).cwiseProduct (candidate) + z.cwiseProduct (hidden);

    return outputWeights.dot (hidden) + outputBias;
}

void GruModel::resetState()
{
    hidden.setZero();
}

GruModel::Vector GruModel::restingState (const float* input, const Vector& start, int steps) const
{
    constexpr int n = numHidden;

    GruModel walker (*this);
    walker.setHiddenState (start);
    for (int i = 0; i < steps; ++i)
        walker.forward (input);

    using Matrix = Eigen::Matrix<double, n, n>;
    using Column = Eigen::Matrix<double, n, 1>;
    const Eigen::Matrix<double, numGateRows, numHidden> u = recurrentWeights.cast<double>();
    const Eigen::Matrix<double, numGateRows, 1> inputTerm =
        (inputWeights.col (0) * input[0] + inputWeights.col (1) * input[1] + inputBias).cast<double>();
    const Eigen::Matrix<double, numGateRows, 1> bias = recurrentBias.cast<double>();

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

        if (residual.cwiseAbs().maxCoeff() < 1.0e-12)
            return h.cast<float>();

        const Matrix dr = r.cwiseProduct (Column::Ones() - r).asDiagonal() * u.topRows<n>();
        const Matrix dz = z.cwiseProduct (Column::Ones() - z).asDiagonal() * u.middleRows<n> (n);
        const Matrix dc = (Column::Ones() - c.cwiseProduct (c)).asDiagonal()
                          * (recurrent.tail<n>().asDiagonal() * dr + r.asDiagonal() * u.bottomRows<n>());
        const Matrix jacobian = (Column::Ones() - z).asDiagonal() * dc + (h - c).asDiagonal() * dz
                                + Matrix (z.asDiagonal());

        h -= (jacobian - Matrix::Identity()).partialPivLu().solve (residual);

        if (! h.allFinite())
            break;
    }

    // No convergence: the plain run is the best there is.
    return walker.getHiddenState();
}

#include "engine/GruModel.h"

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

    // Reset and update rows are stored halved (see GruKernelWeights).
    const auto scale = [] (int row) { return row < 2 * numHidden ? 0.5f : 1.0f; };

    constexpr int recurrentStart = numGateRows * numInputs;
    constexpr int inputBiasStart = recurrentStart + numGateRows * numHidden;
    constexpr int recurrentBiasStart = inputBiasStart + numGateRows;
    constexpr int outputStart = recurrentBiasStart + numGateRows;

    for (int row = 0; row < numGateRows; ++row)
    {
        weights.inputAudio[row] = scale (row) * read (row * numInputs);
        weights.inputFuzz[row] = scale (row) * read (row * numInputs + 1);

        for (int col = 0; col < numHidden; ++col)
            weights.recurrent[col][row] = scale (row) * read (recurrentStart + row * numHidden + col);

        const auto inputBias = read (inputBiasStart + row);
        const auto recurrentBias = read (recurrentBiasStart + row);
        if (row < 2 * numHidden)
            weights.gateBias[row] = scale (row) * (inputBias + recurrentBias);
        else
        {
            weights.gateBias[row] = recurrentBias;
            weights.candidateInputBias[row - 2 * numHidden] = inputBias;
        }
    }

    for (int j = 0; j < numHidden; ++j)
        weights.output[j] = read (outputStart + j);
    weights.outputBias = read (outputStart + numHidden);

    hidden.setZero();
}

float GruModel::forward (const float* input) noexcept
{
    float output[2];
    step (&weights, hidden.data(), nullptr, input, nullptr, output);
    return output[0];
}

void GruModel::forwardPair (GruModel& a, GruModel& b, const float* inputA, const float* inputB,
                            float& outA, float& outB) noexcept
{
    float output[2];

    if (bitIdentical (inputA, inputB, numInputs) && bitIdentical (a.hidden.data(), b.hidden.data(), numHidden))
    {
        a.step (&a.weights, a.hidden.data(), nullptr, inputA, nullptr, output);
        b.hidden = a.hidden;
        outA = outB = output[0];
        return;
    }

    a.step (&a.weights, a.hidden.data(), b.hidden.data(), inputA, inputB, output);
    outA = output[0];
    outB = output[1];
}

void GruModel::resetState()
{
    hidden.setZero();
}

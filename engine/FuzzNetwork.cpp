#include "engine/FuzzNetwork.h"

#include <algorithm>
#include <cmath>

bool FuzzNetwork::load (const void* data, std::size_t numBytes, double sampleRate)
{
    rate = 0.0;
    if (data == nullptr || numBytes != (std::size_t) GruModel::numWeightBytes || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    for (auto& m : models)
        m.loadWeights (data, numBytes);

    // Each Fuzz point's resting state starts from its neighbour's, which is close.
    GruModel::Vector state = GruModel::Vector::Zero();
    for (int i = 0; i < restPoints; ++i)
    {
        const float silence[GruModel::numInputs] { 0.0f, (float) i / (float) (restPoints - 1) };
        state = models[0].restingState (silence, state, i == 0 ? 4096 : 64);
        restStates[(std::size_t) i] = state;
        restOutputs[(std::size_t) i] = models[0].outputAt (state);
    }

    rate = sampleRate;
    return true;
}

void FuzzNetwork::settle (float fuzz)
{
    if (! isLoaded())
        return;

    // A few steps from the nearest point of the table and Newton's method suffice.
    // The nearest point, ties to even; below the table (or not a number) its first, above it its last.
    const auto scaled = fuzz * (float) (restPoints - 1);
    const auto nearest = scaled > 0.0f ? (scaled < (float) (restPoints - 1) ? (int) std::lrint (scaled) : restPoints - 1) : 0;
    const float silence[GruModel::numInputs] { 0.0f, fuzz };
    restState = models[0].restingState (silence, restStates[(std::size_t) nearest], 64);
}

void FuzzNetwork::restart() noexcept
{
    for (auto& m : models)
        m.setHiddenState (restState);
}

float FuzzNetwork::restOutputAt (float fuzz) const noexcept
{
    const auto position = (fuzz > 0.0f ? std::min (fuzz, 1.0f) : 0.0f) * (float) (restPoints - 1);
    const auto index = std::min ((int) position, restPoints - 2);
    const auto fraction = position - (float) index;
    return restOutputs[(std::size_t) index] + fraction * (restOutputs[(std::size_t) index + 1] - restOutputs[(std::size_t) index]);
}

float FuzzNetwork::step (int c, const float* input) noexcept
{
    return models[(std::size_t) c].forward (input) - restOutputAt (input[1]);
}

void FuzzNetwork::stepPair (const float* left, const float* right, float& outLeft, float& outRight) noexcept
{
    // Both channels' Fuzz values are the same; a mono source on both channels costs one step.
    const auto offset = restOutputAt (left[1]);
    GruModel::forwardPair (models[0], models[1], left, right, outLeft, outRight);
    outLeft -= offset;
    outRight -= offset;
}

#pragma once

#include "engine/EngineLimits.h"
#include "engine/GruModel.h"

#include <array>
#include <cstddef>

// One trained network and the sample rate it was trained at: a model per channel, and the states
// it rests at over the Fuzz range.
//
// At rest the network outputs a small constant that depends on Fuzz (and on the weights); every
// output has it taken off, so silence stays silent at any setting. Each network starts from its
// resting state, so nothing is heard when the signal starts either.
class FuzzNetwork
{
public:
    // Takes the weights only if there are exactly GruModel::numWeightBytes of them and the rate is
    // positive and finite; otherwise the network stays unusable. Not for the audio thread.
    bool load (const void* data, std::size_t numBytes, double sampleRate);

    bool isLoaded() const noexcept { return rate > 0.0; }
    double getRate() const noexcept { return rate; }

    // Finds the resting state for this Fuzz value, starting from the table's nearest point. Not for
    // the audio thread.
    void settle (float fuzz);

    // Every channel's model back to the state settle() found.
    void restart() noexcept;

    // One step of channel c on (audio, Fuzz); returns the output without the rest offset.
    float step (int c, const float* input) noexcept;

    // One step of both channels on the same Fuzz value (see GruModel::forwardPair).
    void stepPair (const float* left, const float* right, float& outLeft, float& outRight) noexcept;

    const GruModel& model (int c) const noexcept { return models[(std::size_t) c]; }
    GruModel& model (int c) noexcept { return models[(std::size_t) c]; }
    const GruModel::Vector& getRestState() const noexcept { return restState; }

private:
    float restOutputAt (float fuzz) const noexcept;

    double rate = 0.0;
    std::array<GruModel, EngineLimits::maxChannels> models;
    GruModel::Vector restState = GruModel::Vector::Zero();

    // The resting output and state at restPoints Fuzz values evenly from 0 to 1.
    static constexpr int restPoints = 33;
    std::array<float, restPoints> restOutputs {};
    std::array<GruModel::Vector, restPoints> restStates;
};

#include "engine/FuzzEngine.h"

#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"

#include <BinaryData.h>

#include <cmath>

FuzzEngine::FuzzEngine (juce::AudioProcessorValueTreeState& parameters)
{
    const auto takeOver = [&parameters] (ParameterTable::Index index)
    {
        const auto& e = ParameterTable::entry (index);
        auto* parameter = FlexyParameter::find (parameters, e.identifier);
        parameter->displayName = e.reportedName;
        return parameter;
    };

    volumeParameter = takeOver (ParameterTable::volume);
    fuzzParameter = takeOver (ParameterTable::fuzz);
    bypassParameter = takeOver (ParameterTable::bypass);

    volumeParameter->setValueNotifyingHost (ParameterTable::normalisedDefault (ParameterTable::volume));
    fuzzParameter->setValueNotifyingHost (ParameterTable::normalisedDefault (ParameterTable::fuzz));
    bypassParameter->setValueNotifyingHost (ParameterTable::normalisedDefault (ParameterTable::bypass));

    juce::MemoryBlock weights;
    juce::MemoryInputStream (BinaryData::grimbox_gru32_2_bin, (size_t) BinaryData::grimbox_gru32_2_binSize, false)
        .readIntoMemoryBlock (weights);

    for (auto& model : models)
        model.loadWeights (weights.getData(), weights.getSize());

    // Each Fuzz point's resting state starts from its neighbour's, which is close.
    GruModel::Vector state = GruModel::Vector::Zero();
    for (int i = 0; i < restOutputPoints; ++i)
    {
        const float silence[GruModel::numInputs] { 0.0f, (float) i / (float) (restOutputPoints - 1) };
        state = models[0].restingState (silence, state, i == 0 ? 4096 : 64);
        restStates[(size_t) i] = state;
        restOutputs[(size_t) i] = models[0].outputAt (state);
    }

    settleAtRest();
    for (auto& model : models)
        model.setHiddenState (restState);
}

int FuzzEngine::prepare (double sampleRate, int maximumBlockSize)
{
    preparedRate = sampleRate;
    chunkSize = juce::jmax (1, maximumBlockSize);

    // Standard: linear converters at 48 kHz and above.
    const auto converting = sampleRate >= conversionThreshold;
    standardLatency = latencyFor (sampleRate);

    if (converting)
    {
        // Three blocks, plus room for the converters' look-back at the highest rates with tiny
        // blocks.
        const auto capacity = 3 * chunkSize + 32;

        for (size_t c = 0; c < (size_t) maxChannels; ++c)
        {
            inputRings[c].allocate (capacity);
            modelRings[c].allocate (capacity);
        }
    }

    // High: band-limited resamplers at every rate but the model's own.
    highAvailable = false;
    highLatency = standardLatency.load();

    if (sampleRate == modelRate)
    {
        highAvailable = true;
        highLatency = 0;
    }
    else
    {
        auto prepared = true;

        for (size_t c = 0; c < (size_t) maxChannels; ++c)
            prepared = prepared && bridges[c].prepare (sampleRate, modelRate, chunkSize);

        if (prepared && bridges[0].getLatency() <= maximumLatency)
        {
            highAvailable = true;
            highLatency = bridges[0].getLatency();

            for (auto& block : modelBlocks)
                block.assign ((size_t) bridges[0].maxModelSamples (chunkSize), 0.0f);
        }
    }

    const auto longestLatency = juce::jmax (standardLatency.load(), highLatency.load());
    for (auto& delay : bypassDelays)
        delay.allocate (longestLatency + chunkSize + 3);

    pedalMixStep = (float) (1.0 / juce::jmax (1.0, switchFadeSeconds * (sampleRate > 0.0 ? sampleRate : modelRate)));
    pedalMix = isPedalOn() ? 1.0f : 0.0f;
    activeChannels = 0;

    settleAtRest();
    startPath (requestedQuality.load());

    return latencySamples;
}

int FuzzEngine::getLatencyFor (Quality q) const noexcept
{
    return q == Quality::high ? highLatency.load() : standardLatency.load();
}

bool FuzzEngine::isPedalOn() const noexcept
{
    return ParameterTable::isPedalOn (bypassParameter->get());
}

void FuzzEngine::settleAtRest()
{
    // The state the network would have after a long silence at the current Fuzz setting, so that
    // nothing is heard when the signal starts.
    // Starting from the nearest point of the table, a few steps and Newton's method suffice.
    const auto fuzz = fuzzParameter->get();
    const auto nearest = juce::jlimit (0, restOutputPoints - 1, juce::roundToInt (fuzz * (float) (restOutputPoints - 1)));
    const float silence[GruModel::numInputs] { 0.0f, fuzz };
    restState = models[0].restingState (silence, restStates[(size_t) nearest], 64);
}

float FuzzEngine::restOutputAt (float fuzz) const noexcept
{
    const auto position = (fuzz > 0.0f ? juce::jmin (fuzz, 1.0f) : 0.0f) * (float) (restOutputPoints - 1);
    const auto index = juce::jmin ((int) position, restOutputPoints - 2);
    const auto fraction = position - (float) index;
    return restOutputs[(size_t) index] + fraction * (restOutputs[(size_t) index + 1] - restOutputs[(size_t) index]);
}

void FuzzEngine::startPath (Quality quality) noexcept
{
    activeQuality = quality;

    const auto high = quality == Quality::high && highAvailable;
    const auto converting = high ? preparedRate != modelRate : preparedRate >= conversionThreshold;

    directMode = ! converting;
    highQualityPath = high && converting;
    latencySamples = getLatencyFor (high ? Quality::high : Quality::standard);

    if (converting && ! highQualityPath)
    {
        for (size_t c = 0; c < (size_t) maxChannels; ++c)
        {
            inputRings[c].clear();
            for (int i = 0; i < inputRingLead; ++i)
                inputRings[c].push (0.0f);
            modelRings[c].clear();
            toModelRate[c].reset (preparedRate / modelRate);
            toHostRate[c].reset (modelRate / preparedRate);
            outputSkip[c] = latencySamples - inputRingLead;
            processedCount[c] = 0;
            pushedCount[c] = 0;
        }
    }

    if (highQualityPath)
        for (auto& bridge : bridges)
            bridge.reset();

    for (size_t c = 0; c < (size_t) maxChannels; ++c)
    {
        models[c].setHiddenState (restState);
        fuzzSmoothed[c] = fuzzParameter->get();
        volumeSmoothed[c] = volumeParameter->get();
        levelVolume[c] = std::numeric_limits<float>::quiet_NaN();
        levelGain[c] = 0.0f;
    }
}

void FuzzEngine::process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    processWith (buffer, numChannels, [this] (float* frame, int n) { stepFrame (frame, n); });
}

float FuzzEngine::scaleInput (int c, float x) noexcept
{
    const auto slew = [] (float current, float target, float maxStep)
    {
        if (current > target + maxStep)
            return current - maxStep;
        if (target - maxStep > current)
            return current + maxStep;
        return target;
    };

    const auto v = slew (volumeSmoothed[(size_t) c], volumeParameter->get(), knobStep * 50.0f);
    volumeSmoothed[(size_t) c] = v;

    if (v != levelVolume[(size_t) c])
    {
        const auto decibels = v * 48.0f - 48.0f;
        levelGain[(size_t) c] = decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
        levelVolume[(size_t) c] = v;
    }

    // Also after the processor's own check: its pre gain can overflow a huge input.
    return SampleBlocks::finiteOrSilence (x * levelGain[(size_t) c]);
}

float FuzzEngine::slewFuzz (int c) noexcept
{
    const auto target = fuzzParameter->get();
    auto f = fuzzSmoothed[(size_t) c];

    if (f > target + knobStep)
        f -= knobStep;
    else if (target - knobStep > f)
        f += knobStep;
    else
        f = target;

    fuzzSmoothed[(size_t) c] = f;
    return f;
}

float FuzzEngine::stepSample (int c, float x) noexcept
{
    const float input[GruModel::numInputs] { scaleInput (c, x), slewFuzz (c) };
    return models[(size_t) c].forward (input) - restOutputAt (input[1]);
}

void FuzzEngine::stepFrame (float* frame, int numChannels) noexcept
{
    if (numChannels < 2)
    {
        frame[0] = stepSample (0, frame[0]);
        return;
    }

    const float left[GruModel::numInputs] { scaleInput (0, frame[0]), slewFuzz (0) };
    const float right[GruModel::numInputs] { scaleInput (1, frame[1]), slewFuzz (1) };
    // Both channels' Fuzz values are the same; a mono source on both channels costs one step.
    const auto offset = restOutputAt (left[1]);
    GruModel::forwardPair (models[0], models[1], left, right, frame[0], frame[1]);
    frame[0] -= offset;
    frame[1] -= offset;
}

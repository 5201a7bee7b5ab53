#include "engine/FuzzEngine.h"

#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"

#include <BinaryData.h>

#include <cmath>
#include <utility>

namespace
{
// The networks compiled into the plug-in and the rates they were trained at.
struct NetworkAsset
{
    const char* data;
    int size;
    double rate;
};

const NetworkAsset standardAsset { BinaryData::grimbox_gru32_2_bin, BinaryData::grimbox_gru32_2_binSize,
                                   FuzzEngine::modelRate };
// Trained at twice the rate from a circuit simulation at that rate: the edges it makes fold back
// far less than the 44.1 kHz network's.
const NetworkAsset highAsset { BinaryData::grimbox_gru32_2_88200_bin, BinaryData::grimbox_gru32_2_88200_binSize,
                               FuzzEngine::highModelRate };
} // namespace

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

    for (const auto& [network, asset] : { std::pair { &standardNetwork, standardAsset }, std::pair { &highNetwork, highAsset } })
        network->load (asset.data, (std::size_t) asset.size, asset.rate);

    settleAtRest();
    standardNetwork.restart();
    highNetwork.restart();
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

    // High: band-limited resamplers at every rate but its network's own.
    highAvailable = false;
    highLatency = standardLatency.load();

    if (highNetwork.isLoaded() && sampleRate == highRate())
    {
        highAvailable = true;
        highLatency = 0;
    }
    else if (highNetwork.isLoaded())
    {
        auto prepared = true;

        for (size_t c = 0; c < (size_t) maxChannels; ++c)
            prepared = prepared && bridges[c].prepare (sampleRate, highRate(), chunkSize);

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
    for (auto& block : warmUpBlocks)
        block.assign ((size_t) chunkSize, 0.0f);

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
    return ! bypassedByHost && ParameterTable::isPedalOn (bypassParameter->get());
}

void FuzzEngine::settleAtRest()
{
    // The state each network would have after a long silence at the current Fuzz setting, so that
    // nothing is heard when the signal starts.
    const auto fuzz = fuzzParameter->get();
    standardNetwork.settle (fuzz);
    highNetwork.settle (fuzz);
}

void FuzzEngine::startPath (Quality quality) noexcept
{
    activeQuality = quality;

    const auto high = quality == Quality::high && highAvailable;
    const auto converting = high ? preparedRate != highRate() : preparedRate >= conversionThreshold;
    network = high ? &highNetwork : &standardNetwork;
    fuzzStep = fuzzSweepsPerSecond / (float) network->getRate();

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

    network->restart();

    // At the rate the network steps: the host's when it runs directly.
    for (auto& blocker : dcBlockers)
        blocker.prepare (directMode && preparedRate > 0.0 ? preparedRate : network->getRate());

    for (size_t c = 0; c < (size_t) maxChannels; ++c)
    {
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

float FuzzEngine::slew (float current, float target, float maxStep) noexcept
{
    if (current > target + maxStep)
        return current - maxStep;
    if (target - maxStep > current)
        return current + maxStep;
    return target;
}

float FuzzEngine::scaleInput (int c, float x) noexcept
{
    const auto v = slew (volumeSmoothed[(size_t) c], volumeParameter->get(), fuzzStep * volumeSlewRatio);
    volumeSmoothed[(size_t) c] = v;

    // The parameter holds 0 to 1, so the level spans -48 to 0 dB, always above the gain floor.
    if (v != levelVolume[(size_t) c])
    {
        levelGain[(size_t) c] = std::pow (10.0f, ParameterTable::volumeDecibels (v) * 0.05f);
        levelVolume[(size_t) c] = v;
    }

    // Also after the processor's own check: its pre gain can overflow a huge input.
    return SampleBlocks::finiteOrSilence (x * levelGain[(size_t) c]);
}

float FuzzEngine::slewFuzz (int c) noexcept
{
    const auto f = slew (fuzzSmoothed[(size_t) c], fuzzParameter->get(), fuzzStep);
    fuzzSmoothed[(size_t) c] = f;
    return f;
}

float FuzzEngine::stepSample (int c, float x) noexcept
{
    const float input[GruModel::numInputs] { scaleInput (c, x), slewFuzz (c) };
    return dcBlockers[(size_t) c].process (network->step (c, input));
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
    network->stepPair (left, right, frame[0], frame[1]);
    frame[0] = dcBlockers[0].process (frame[0]);
    frame[1] = dcBlockers[1].process (frame[1]);
}

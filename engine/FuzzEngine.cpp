#include "engine/FuzzEngine.h"

#include "engine/SampleBlocks.h"
#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>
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

const NetworkAsset standardAsset { BinaryData::grimbox_gru32_2_bin, BinaryData::grimbox_gru32_2_binSize, FuzzEngine::modelRate };
// Trained at twice the rate from a circuit simulation at that rate: the edges it makes fold back
// far less than the 44.1 kHz network's.
const NetworkAsset highAsset { BinaryData::grimbox_gru32_2_88200_bin, BinaryData::grimbox_gru32_2_88200_binSize,
                               FuzzEngine::highModelRate };
} // namespace

FuzzEngine::FuzzEngine (juce::AudioProcessorValueTreeState& parameters)
{
    const auto takeOver = [&parameters] (ParameterTable::Index index) {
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
    standardLatency = latencyFor (sampleRate);
    auto modelBlockSize = 0;

    if (sampleRate >= conversionThreshold)
    {
        for (auto& bridge : linearBridges)
        {
            [[maybe_unused]] const auto prepared = bridge.prepare (sampleRate, modelRate, chunkSize);
            jassert (prepared && bridge.getLatency() == standardLatency);
        }

        modelBlockSize = linearBridges[0].maxModelSamples (chunkSize);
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

        for (auto& bridge : sincBridges)
            prepared = prepared && bridge.prepare (sampleRate, highRate(), chunkSize);

        if (prepared && sincBridges[0].getLatency() <= maximumLatency)
        {
            highAvailable = true;
            highLatency = sincBridges[0].getLatency();
            modelBlockSize = juce::jmax (modelBlockSize, sincBridges[0].maxModelSamples (chunkSize));
        }
    }

    for (auto& block : modelBlocks)
        block.assign ((size_t) modelBlockSize, 0.0f);

    const auto longestLatency = juce::jmax (standardLatency.load(), highLatency.load());
    passThrough.prepare (sampleRate, longestLatency + chunkSize + 3, isPedalOn() ? 1.0f : 0.0f);
    for (auto& block : warmUpBlocks)
        block.assign ((size_t) chunkSize, 0.0f);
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
    network = high ? &highNetwork : &standardNetwork;
    fuzzSlewLimit = fuzzSweepsPerSecond / (float) network->getRate();
    latencySamples = getLatencyFor (high ? Quality::high : Quality::standard);

    if (high)
        path = preparedRate != highRate() ? Path::sinc : Path::direct;
    else
        path = preparedRate >= conversionThreshold ? Path::linear : Path::direct;

    if (path == Path::linear)
        for (auto& bridge : linearBridges)
            bridge.reset();

    if (path == Path::sinc)
        for (auto& bridge : sincBridges)
            bridge.reset();

    network->restart();

    // At the rate the network steps: the host's when it runs directly.
    for (auto& blocker : dcBlockers)
        blocker.prepare (path == Path::direct && preparedRate > 0.0 ? preparedRate : network->getRate());

    for (size_t c = 0; c < (size_t) EngineLimits::maxChannels; ++c)
    {
        fuzzSmoothed[c] = fuzzParameter->get();
        volumeSmoothed[c] = volumeParameter->get();
        levelVolume[c] = std::numeric_limits<float>::quiet_NaN();
        levelGain[c] = 0.0f;
    }
}

void FuzzEngine::process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    numChannels = juce::jmin (numChannels, EngineLimits::maxChannels, buffer.getNumChannels());
    if (numChannels <= 0)
        return;

    if (const auto quality = requestedQuality.load(); quality != activeQuality)
        startPath (quality);

    float* channels[EngineLimits::maxChannels] {};

    // The bridges and the model-rate blocks hold a few blocks of the prepared size.
    SampleBlocks::forEachPiece (buffer.getNumSamples(), chunkSize, [&] (int start, int length) {
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c) + start;

        processChunk (channels, numChannels, length);
    });
}

void FuzzEngine::processChunk (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto pedalOn = isPedalOn();

    // The channels' paths advance together; a change in their number restarts them.
    if (numChannels != activeChannels)
    {
        if (activeChannels > 0)
            startPath (activeQuality);

        activeChannels = numChannels;
    }

    // The pass-through delay always hears the input, so switching the pedal off plays the right
    // samples at once.
    for (int c = 0; c < numChannels; ++c)
        passThrough.push (c, channels[c], numSamples);

    const auto pedalSilent = passThrough.fade.isAt (0.0f);

    if (pedalSilent && ! pedalOn)
    {
        playDelayedInput (channels, numChannels, numSamples);
        return;
    }

    if (pedalSilent && path != Path::direct)
        warmUp (numChannels, numSamples);

    runWet (channels, numChannels, numSamples);

    if (! passThrough.fade.isAt (pedalOn ? 1.0f : 0.0f))
        fade (channels, numChannels, numSamples, pedalOn);
}

void FuzzEngine::runWet (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Both channels have received the same samples, so they yield the same number at the model rate.
    float* model[EngineLimits::maxChannels] {};
    int modelCount = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        model[c] = path == Path::direct ? channels[c] : modelBlocks[(size_t) c].data();
        modelCount = toModel (c, channels[c], numSamples);
    }

    modelStep (*this, model, numChannels, modelCount);

    for (int c = 0; c < numChannels; ++c)
        fromModel (c, modelCount, channels[c], numSamples);

    // From here on channels hold the pedal's output at the host's rate.
}

int FuzzEngine::toModel (int c, float* samples, int numSamples) noexcept
{
    switch (path)
    {
        case Path::linear:
            return linearBridges[(size_t) c].toModel (samples, numSamples, modelBlocks[(size_t) c].data());
        case Path::sinc:
            return sincBridges[(size_t) c].toModel (samples, numSamples, modelBlocks[(size_t) c].data());
        case Path::direct:
            break;
    }

    return numSamples; // the network steps the block itself
}

void FuzzEngine::fromModel (int c, int modelCount, float* samples, int numSamples) noexcept
{
    switch (path)
    {
        case Path::linear:
            linearBridges[(size_t) c].fromModel (modelBlocks[(size_t) c].data(), modelCount, samples, numSamples);
            break;
        case Path::sinc:
            sincBridges[(size_t) c].fromModel (modelBlocks[(size_t) c].data(), modelCount, samples, numSamples);
            break;
        case Path::direct:
            break;
    }
}

void FuzzEngine::warmUp (int numChannels, int numSamples) noexcept
{
    // Switched on after resting: a converting path's filters still hold what they heard before it
    // was switched off. It starts afresh and first hears the latency's worth of input before this
    // piece, so that its output joins the fade already playing, not starting up halfway through.
    startPath (activeQuality);

    float* block[EngineLimits::maxChannels] {};

    for (int done = 0; done < latencySamples;)
    {
        const auto n = juce::jmin (chunkSize, latencySamples - done);

        for (int c = 0; c < numChannels; ++c)
        {
            block[c] = warmUpBlocks[(size_t) c].data();
            for (int i = 0; i < n; ++i)
                block[c][i] = delayedInput (c, done + i, numSamples);
        }

        runWet (block, numChannels, n);
        done += n;
    }
}

float FuzzEngine::delayedInput (int c, int i, int numSamples) const noexcept
{
    return passThrough.read (c, latencySamples, i, numSamples);
}

void FuzzEngine::playDelayedInput (float* const* channels, int numChannels, int numSamples) const noexcept
{
    if (latencySamples > 0)
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] = delayedInput (c, i, numSamples);
}

void FuzzEngine::fade (float* const* channels, int numChannels, int numSamples, bool pedalOn) noexcept
{
    // The network keeps running until the pedal is faded out, then rests.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto pedalShare = passThrough.fade.advance (pedalOn);

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = DelayedInputFade::Ramp::blend (pedalShare, channels[c][i], delayedInput (c, i, numSamples));
    }
}

void FuzzEngine::stepNetwork (FuzzEngine& engine, float* const* model, int numChannels, int count) noexcept
{
    float frame[EngineLimits::maxChannels] {};

    for (int k = 0; k < count; ++k)
    {
        for (int c = 0; c < numChannels; ++c)
            frame[c] = model[c][k];

        engine.stepFrame (frame, numChannels);

        for (int c = 0; c < numChannels; ++c)
            model[c][k] = frame[c];
    }
}

float FuzzEngine::slew (float current, float target, float maxChange) noexcept
{
    if (current > target + maxChange)
        return current - maxChange;
    if (target - maxChange > current)
        return current + maxChange;
    return target;
}

float FuzzEngine::scaleInput (int c, float x) noexcept
{
    const auto v = slew (volumeSmoothed[(size_t) c], volumeParameter->get(), fuzzSlewLimit * volumeSlewRatio);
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
    const auto f = slew (fuzzSmoothed[(size_t) c], fuzzParameter->get(), fuzzSlewLimit);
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

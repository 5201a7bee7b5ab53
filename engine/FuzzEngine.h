#pragma once

#include "engine/ConversionQuality.h"
#include "engine/DcBlocker.h"
#include "engine/FuzzNetwork.h"
#include "engine/LinearConverter.h"
#include "engine/SampleBlocks.h"
#include "engine/SampleRing.h"
#include "engine/SincRateBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class FlexyParameter;

// The pedal: every sample is scaled by the Volume knob's input level and run, with the Fuzz knob,
// through one step of a network.
//
// Standard quality runs the network trained at 44100 Hz: host rates of 48 kHz and above are
// carried to that rate and back by linear interpolation and lower rates run it directly. High
// quality runs its own network at the rate that one was trained at (see FuzzEngine.cpp): every
// other host rate goes through a band-limited resampler both ways, whose return filter stops at
// the lower of the two Nyquist frequencies, so that what the fuzz makes above the host's band is
// removed instead of folding into it. Either conversion delays the output by the latency that
// prepare() returns.
//
// The networks start every prepare at their resting state for the current Fuzz setting, so
// silence in gives silence out from the first sample, and the footswitch crossfades between the
// pedal and the latency-aligned input instead of jumping.
class FuzzEngine
{
public:
    using Quality = ConversionQuality;

    static constexpr double modelRate = 44100.0;   // Standard's network
    static constexpr double highModelRate = 88200.0;   // High's network
    static constexpr double conversionThreshold = 48000.0;
    static constexpr int maxChannels = 2;

    // The longest delay any quality reports at any supported host rate; a High conversion that
    // would exceed it falls back to Standard.
    static constexpr int maximumLatency = 4096;

    // Footswitch crossfade.
    static constexpr double switchFadeSeconds = 0.01;

    // The pedal knobs follow their parameters at a limited speed per network step: Fuzz sweeps
    // its whole range in 0.2 s (5 sweeps a second), Volume 50 times faster (4 ms), whichever
    // network steps them at whatever rate.
    static constexpr float fuzzSweepsPerSecond = 5.0f;
    static constexpr float volumeSlewRatio = 50.0f;

    // Finds "p0" (Volume), "p1" (Fuzz) and "pbypass" in the tree, names them for the host, resets
    // them and loads both networks.
    explicit FuzzEngine (juce::AudioProcessorValueTreeState& parameters);

    // Prepares both qualities, so that switching between them needs no allocation, and returns
    // the latency in host samples of the requested one: the exact delay from input to output.
    int prepare (double sampleRate, int maximumBlockSize);

    // Rewrites the first numChannels channels of the buffer in place. With the pedal off the
    // network and its state rest and the input passes through, delayed by the same latency so
    // that the host's alignment and the dry/wet mix stay right.
    void process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    // Audio thread, before process(): while the host bypasses the plug-in the pedal fades out and
    // rests as if its footswitch were off, and comes back the same way; "pbypass" is untouched.
    void setBypassedByHost (bool bypassed) noexcept { bypassedByHost = bypassed; }

    // Any thread: the quality to use from the next block on. The path restarts at rest when it
    // changes, and getLatency() follows.
    void setQuality (Quality newQuality) noexcept { requestedQuality.store (newQuality); }
    Quality getQuality() const noexcept { return requestedQuality.load(); }

    // The latency the given quality has at the prepared rate (after a fall-back, Standard's).
    int getLatencyFor (Quality q) const noexcept;

    // The latency of the path that the last block ran (before any block, the requested one's).
    int getLatency() const noexcept { return latencySamples; }

    // Standard quality's latency at this host rate.
    static constexpr int latencyFor (double sampleRate) noexcept
    {
        if (! (sampleRate >= conversionThreshold))
            return 0;

        // The return conversion is written (int) (2 x rate / model rate) samples late, after the
        // input ring's leading zeros.
        return (int) (2.0 * sampleRate / modelRate) + inputRingLead;
    }

private:
    friend class FuzzEngineTestAccess;

    float stepSample (int channel, float x) noexcept;
    float scaleInput (int channel, float x) noexcept;
    float slewFuzz (int channel) noexcept;

    // Steps every channel's network once; frame[c] is channel c's sample, rewritten in place.
    void stepFrame (float* frame, int numChannels) noexcept;

    bool isPedalOn() const noexcept;
    void settleAtRest();
    double highRate() const noexcept { return highNetwork.getRate(); }
    void startPath (Quality quality) noexcept;

    template <typename FrameStep>
    void processWith (juce::AudioBuffer<float>& buffer, int numChannels, FrameStep&& step) noexcept;

    template <typename FrameStep>
    void processPiece (float* const* channels, int numChannels, int numSamples, FrameStep& step) noexcept;

    template <typename FrameStep>
    void runWet (float* const* channels, int numChannels, int numSamples, FrameStep& step) noexcept;

    // Runs the frame step over count samples of every channel, sample k of channel c being
    // sampleAt (c, k).
    template <typename FrameStep, typename SampleAt>
    static void stepFrames (int numChannels, int count, FrameStep& step, SampleAt&& sampleAt) noexcept;

    // Zeros the Standard path's input ring starts with, so the converter has samples to look back on.
    static constexpr int inputRingLead = 2;

    // A knob's step towards its target, at most maxStep.
    static float slew (float current, float target, float maxStep) noexcept;

    float fuzzStep = fuzzSweepsPerSecond / (float) modelRate;   // per network step
    bool directMode = true;
    bool highQualityPath = false;   // the band-limited resamplers carry the signal
    int chunkSize = 1;
    double preparedRate = 0.0;

    std::atomic<Quality> requestedQuality { Quality::standard };
    Quality activeQuality = Quality::standard;
    std::atomic<int> standardLatency { 0 }, highLatency { 0 };
    bool highAvailable = false;
    int activeChannels = 0;
    bool bypassedByHost = false;

    std::array<SampleRing, maxChannels> inputRings, modelRings;
    std::array<SampleRing, maxChannels> bypassDelays;   // the latest input, for the pedal-off path
    std::array<std::vector<float>, maxChannels> warmUpBlocks;   // a block of it for a restarting path
    int latencySamples = 0;
    std::array<LinearConverter, maxChannels> toModelRate, toHostRate;
    std::array<std::int64_t, maxChannels> processedCount {};
    std::array<int, maxChannels> outputSkip {};
    std::array<std::int64_t, maxChannels> pushedCount {};

    std::array<SincRateBridge, maxChannels> bridges;
    std::array<std::vector<float>, maxChannels> modelBlocks;   // one block at the model rate

    FlexyParameter* volumeParameter = nullptr;
    FlexyParameter* fuzzParameter = nullptr;
    FlexyParameter* bypassParameter = nullptr;

    // Standard runs the 44.1 kHz network; High runs highNetwork at its own rate (the Standard one
    // again if the other could not be loaded).
    FuzzNetwork standardNetwork, highNetwork;
    FuzzNetwork* network = &standardNetwork;   // the one the active path steps
    // Takes the networks' own drift off their output (see DcBlocker.h).
    std::array<DcBlocker, maxChannels> dcBlockers;
    std::array<float, maxChannels> fuzzSmoothed {}, volumeSmoothed {};

    // The input level for the last smoothed Volume value, so the power function runs only while
    // the knob moves.
    std::array<float, maxChannels> levelVolume {}, levelGain {};

    // How much of the pedal is heard against the delayed input (0 off, 1 on), and its change per
    // host sample while the footswitch fades.
    float pedalMix = 1.0f;
    float pedalMixStep = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FuzzEngine)
};

template <typename FrameStep, typename SampleAt>
void FuzzEngine::stepFrames (int numChannels, int count, FrameStep& step, SampleAt&& sampleAt) noexcept
{
    float frame[maxChannels] {};

    for (int k = 0; k < count; ++k)
    {
        for (int c = 0; c < numChannels; ++c)
            frame[c] = sampleAt (c, k);

        step (frame, numChannels);

        for (int c = 0; c < numChannels; ++c)
            sampleAt (c, k) = frame[c];
    }
}

template <typename FrameStep>
void FuzzEngine::processWith (juce::AudioBuffer<float>& buffer, int numChannels, FrameStep&& step) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels, buffer.getNumChannels());
    if (numChannels <= 0)
        return;

    if (const auto quality = requestedQuality.load(); quality != activeQuality)
        startPath (quality);

    const auto numSamples = buffer.getNumSamples();
    float* channels[maxChannels] {};

    // The rings and the model-rate blocks hold a few blocks of the prepared size.
    SampleBlocks::forEachPiece (numSamples, chunkSize, [&] (int start, int length)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c) + start;

        processPiece (channels, numChannels, length, step);
    });
}

template <typename FrameStep>
void FuzzEngine::processPiece (float* const* channels, int numChannels, int numSamples, FrameStep& step) noexcept
{
    const auto pedalOn = isPedalOn();
    const auto target = pedalOn ? 1.0f : 0.0f;

    // The channels' paths advance together; a change in their number restarts them.
    if (numChannels != activeChannels)
    {
        if (activeChannels > 0)
            startPath (activeQuality);

        activeChannels = numChannels;
    }

    // The pass-through delay always hears the input, so switching the pedal off plays the right
    // samples at once. Sample i of this piece, delayed by the latency, is readBack (latency + n - i).
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            bypassDelays[(size_t) c].push (channels[c][i]);

    const auto delayedInput = [&] (int c, int i)
    {
        return bypassDelays[(size_t) c].readBack (latencySamples + numSamples - i);
    };

    // Switched on after resting: a converting path's filters still hold what they heard before it
    // was switched off. It starts afresh and first hears the latency's worth of input before this
    // piece, so that its output joins the fade already playing, not starting up halfway through.
    if (pedalMix == 0.0f && pedalOn && ! directMode)
    {
        startPath (activeQuality);

        for (int done = 0; done < latencySamples;)
        {
            const auto n = juce::jmin (chunkSize, latencySamples - done);
            float* warmUp[maxChannels] {};

            for (int c = 0; c < numChannels; ++c)
            {
                warmUp[c] = warmUpBlocks[(size_t) c].data();
                for (int i = 0; i < n; ++i)
                    warmUp[c][i] = bypassDelays[(size_t) c].readBack (latencySamples + numSamples - done - i);
            }

            runWet (warmUp, numChannels, n, step);
            done += n;
        }
    }

    if (pedalMix == 0.0f && ! pedalOn)
    {
        if (latencySamples > 0)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    channels[c][i] = delayedInput (c, i);

        return;
    }

    runWet (channels, numChannels, numSamples, step);

    if (pedalMix == target)
        return;

    // The footswitch moved: fade between the pedal and the delayed input. The network keeps
    // running until the pedal is faded out, then rests.
    auto mix = pedalMix;

    for (int i = 0; i < numSamples; ++i)
    {
        mix = pedalOn ? juce::jmin (1.0f, mix + pedalMixStep) : juce::jmax (0.0f, mix - pedalMixStep);

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = mix * channels[c][i] + (1.0f - mix) * delayedInput (c, i);
    }

    pedalMix = mix;
}

template <typename FrameStep>
void FuzzEngine::runWet (float* const* channels, int numChannels, int numSamples, FrameStep& step) noexcept
{
    if (directMode)
    {
        stepFrames (numChannels, numSamples, step, [channels] (int c, int k) -> float& { return channels[c][k]; });
        return;
    }

    if (highQualityPath)
    {
        int modelCount = 0;

        for (int c = 0; c < numChannels; ++c)
            modelCount = bridges[(size_t) c].toModel (channels[c], numSamples, modelBlocks[(size_t) c].data());

        stepFrames (numChannels, modelCount, step,
                    [this] (int c, int k) -> float& { return modelBlocks[(size_t) c][(size_t) k]; });

        for (int c = 0; c < numChannels; ++c)
            bridges[(size_t) c].fromModel (modelBlocks[(size_t) c].data(), modelCount, channels[c], numSamples);

        return;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
            inputRings[(size_t) c].push (channels[c][i]);

        pushedCount[(size_t) c] += numSamples;
        toModelRate[(size_t) c].convertInto ((std::uint64_t) pushedCount[(size_t) c], inputRings[(size_t) c],
                                             modelRings[(size_t) c]);
    }

    // Both channels have pushed the same number of samples, so their model rings are equally long.
    const auto first = processedCount[0];
    const auto count = (int) (modelRings[0].getCount() - first);

    stepFrames (numChannels, count, step,
                [this, first] (int c, int k) -> float& { return modelRings[(size_t) c].at (first + k); });

    for (int c = 0; c < numChannels; ++c)
    {
        auto& modelRing = modelRings[(size_t) c];
        auto* samples = channels[c];
        processedCount[(size_t) c] = modelRing.getCount();

        // Output that would come from before the first input sample is silence.
        const auto lead = juce::jmin (outputSkip[(size_t) c], numSamples);
        std::fill (samples, samples + lead, 0.0f);
        outputSkip[(size_t) c] -= lead;

        const auto written = toHostRate[(size_t) c].convertOut ((std::uint64_t) modelRing.getCount(),
                                                                numSamples - lead, modelRing, samples + lead);
        juce::ignoreUnused (written);
        jassert (written == numSamples - lead);
    }
}

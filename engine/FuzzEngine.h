#pragma once

#include "engine/ConversionQuality.h"
#include "engine/DcBlocker.h"
#include "engine/DelayedInputFade.h"
#include "engine/EngineLimits.h"
#include "engine/FuzzNetwork.h"
#include "engine/LinearRateBridge.h"
#include "engine/SincRateBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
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

    static constexpr double modelRate = 44100.0; // Standard's network
    static constexpr double highModelRate = 88200.0; // High's network
    static constexpr double conversionThreshold = 48000.0;

    // The longest delay any quality reports at any supported host rate; a High conversion that
    // would exceed it falls back to Standard.
    static constexpr int maximumLatency = 4096;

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
        return sampleRate >= conversionThreshold ? LinearRateBridge::latencyFor (sampleRate, modelRate) : 0;
    }

private:
    friend class FuzzEngineTestAccess;

    // Which converters carry the signal to the active network's rate and back, if any.
    enum class Path
    {
        direct, // the network runs at the host's rate
        linear, // Standard at 48 kHz and above
        sinc // High at every rate but its network's own
    };

    // Runs the network over count model-rate samples of each channel, in place. The tests put the
    // identity here to check the paths' timing on its own.
    using ModelStep = void (*) (FuzzEngine&, float* const* model, int numChannels, int count) noexcept;
    static void stepNetwork (FuzzEngine&, float* const* model, int numChannels, int count) noexcept;

    float stepSample (int channel, float x) noexcept;
    float scaleInput (int channel, float x) noexcept;
    float slewFuzz (int channel) noexcept;

    // Steps every channel's network once; frame[c] is channel c's sample, rewritten in place.
    void stepFrame (float* frame, int numChannels) noexcept;

    bool isPedalOn() const noexcept;
    void settleAtRest();
    double highRate() const noexcept { return highNetwork.getRate(); }
    void startPath (Quality quality) noexcept;

    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept;

    // To the model's rate, the network, and back: the pedal's output at the host's rate, in place.
    void runWet (float* const* channels, int numChannels, int numSamples) noexcept;
    int toModel (int channel, float* samples, int numSamples) noexcept;
    void fromModel (int channel, int modelCount, float* samples, int numSamples) noexcept;

    // Restarts a converting path and runs it over the latency's worth of input before this piece.
    void warmUp (int numChannels, int numSamples) noexcept;

    // Sample i of a piece of numSamples, delayed by the latency.
    float delayedInput (int channel, int i, int numSamples) const noexcept;
    void playDelayedInput (float* const* channels, int numChannels, int numSamples) const noexcept;

    // One piece of the footswitch's fade between the pedal and the delayed input.
    void fade (float* const* channels, int numChannels, int numSamples, bool pedalOn) noexcept;

    // A knob's move towards its target, at most maxChange.
    static float slew (float current, float target, float maxChange) noexcept;

    float fuzzSlewLimit = fuzzSweepsPerSecond / (float) modelRate; // per network step
    Path path = Path::direct;
    ModelStep modelStep = &FuzzEngine::stepNetwork;
    int chunkSize = 1;
    double preparedRate = 0.0;

    std::atomic<Quality> requestedQuality { Quality::standard };
    Quality activeQuality = Quality::standard;
    std::atomic<int> standardLatency { 0 }, highLatency { 0 };
    bool highAvailable = false;
    int activeChannels = 0;
    bool bypassedByHost = false;

    // The latest input, for the pedal-off path, and the footswitch's fade: its share is the pedal's.
    DelayedInputFade passThrough;
    std::array<std::vector<float>, EngineLimits::maxChannels> warmUpBlocks; // a block of it for a restarting path
    int latencySamples = 0;

    std::array<LinearRateBridge, EngineLimits::maxChannels> linearBridges;
    std::array<SincRateBridge, EngineLimits::maxChannels> sincBridges;
    std::array<std::vector<float>, EngineLimits::maxChannels> modelBlocks; // one block at the model rate

    FlexyParameter* volumeParameter = nullptr;
    FlexyParameter* fuzzParameter = nullptr;
    FlexyParameter* bypassParameter = nullptr;

    // Standard runs the 44.1 kHz network; High runs highNetwork at its own rate (the Standard one
    // again if the other could not be loaded).
    FuzzNetwork standardNetwork, highNetwork;
    FuzzNetwork* network = &standardNetwork; // the one the active path steps
    // Takes the networks' own drift off their output (see DcBlocker.h).
    std::array<DcBlocker, EngineLimits::maxChannels> dcBlockers;
    std::array<float, EngineLimits::maxChannels> fuzzSmoothed {}, volumeSmoothed {};

    // The input level for the last smoothed Volume value, so the power function runs only while
    // the knob moves.
    std::array<float, EngineLimits::maxChannels> levelVolume {}, levelGain {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FuzzEngine)
};

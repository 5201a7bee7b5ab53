#include "processor/DirtHornAudioProcessor.h"

#include "editor/DirtHornAudioProcessorEditor.h"
#include "engine/EngineLimits.h"
#include "engine/FuzzEngine.h"
#include "engine/SampleBlocks.h"
#include "processor/FlexyParameter.h"
#include "processor/HostStateCall.h"
#include "processor/ParameterTable.h"
#include "processor/SavedState.h"
#include "processor/StateFormat.h"

namespace
{
constexpr double gainRampSeconds = 0.05;

// Room in the dry path for the pedal's latency in either quality at any supported rate.
constexpr int maximumWetLatency = FuzzEngine::maximumLatency;

// The standalone app takes one input, a guitar on the interface's first input, and plays the
// pedal on both outputs; in the plug-in formats the host decides, with matching mono or stereo buses.
bool isStandalone (juce::AudioProcessor::WrapperType type)
{
    return type == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

DirtHornAudioProcessor::DirtHornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input",
                                      isStandalone (juce::PluginHostType::getPluginLoadedAs()) ? juce::AudioChannelSet::mono()
                                                                                               : juce::AudioChannelSet::stereo(),
                                      true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateFormat::treeType, createParameterLayout()), dryWetMixer (maximumWetLatency)
{
    static_assert (FuzzEngine::latencyFor (EngineLimits::maxHostRate) <= maximumWetLatency);

    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    dryWetMixer.setWetMixProportion (1.0f);

    engine = std::make_unique<FuzzEngine> (parameters);

    dryWetParameter = FlexyParameter::find (parameters, ParameterTable::id (ParameterTable::dryWet));
    preGainParameter = FlexyParameter::find (parameters, ParameterTable::id (ParameterTable::preGain));
    postGainParameter = FlexyParameter::find (parameters, ParameterTable::id (ParameterTable::postGain));
}

DirtHornAudioProcessor::~DirtHornAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout DirtHornAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& e : ParameterTable::entries)
        layout.add (std::make_unique<FlexyParameter> (e.identifier, e.createdName, e.minimum, e.maximum, e.defaultValue));

    return layout;
}

const juce::String DirtHornAudioProcessor::getName() const
{
    return "Morrask";
}

void DirtHornAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    engine->setBypassedByHost (bypassedByHost);
    const auto latency = engine->prepare (sampleRate, maximumExpectedSamplesPerBlock);
    hostBypass.prepare (sampleRate, preparedBlockSize,
                        juce::jmax (engine->getLatencyFor (Quality::standard), engine->getLatencyFor (Quality::high)), latency,
                        bypassedByHost);

    for (auto& smoother : preGainSmoothers)
    {
        smoother.reset (sampleRate, gainRampSeconds);
        smoother.setCurrentAndTargetValue (preGainParameter->get());
    }

    for (auto& smoother : postGainSmoothers)
    {
        smoother.reset (sampleRate, gainRampSeconds);
        smoother.setCurrentAndTargetValue (postGainParameter->get());
    }

    if (latency != getLatencySamples())
        setLatencySamples (latency);

    mixerLatency = latency;
    dryWetMixer.setWetLatency ((float) latency);

    // Start at the current mix: the mixer's reset jumps its ramps to their targets, so a project
    // saved fully dry does not play a burst of fuzz whenever the host restarts playback.
    dryWetMixer.setWetMixProportion (wetProportion());
    dryWetMixer.prepare ({ sampleRate > 0.0 ? sampleRate : FuzzEngine::modelRate, (juce::uint32) preparedBlockSize,
                           (juce::uint32) juce::jmax (1, getTotalNumInputChannels()) });
    dryWetMixer.reset();
}

void DirtHornAudioProcessor::releaseResources() {}

void DirtHornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void DirtHornAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void DirtHornAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (preparedBlockSize == 0)
        return;

    // The dry path's delay line hears the input before the engine does.
    for (int channel = 0; channel < numInputs; ++channel)
        SampleBlocks::silenceNonFinite (buffer.getWritePointer (channel), buffer.getNumSamples());

    // Bypassed, the whole chain keeps running so that it is ready to fade back in; the engine
    // rests once it has faded out, as under the footswitch.
    bypassedByHost = bypassed;
    engine->setBypassedByHost (bypassed);

    // The mixer and the bypass delay are sized for the prepared block.
    SampleBlocks::forEachPiece (buffer.getNumSamples(), preparedBlockSize, [&] (int start, int length) {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        hostBypass.capture (piece, numInputs);
        processPiece (piece);
        hostBypass.render (piece, numInputs, bypassed, engine->getLatency());
    });

    // Mono in, stereo out (the standalone app): the one channel is heard on both sides.
    if (numInputs == 1)
        for (int channel = 1; channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
            buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}

void DirtHornAudioProcessor::processPiece (juce::AudioBuffer<float>& piece)
{
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), piece.getNumChannels());
    auto block = juce::dsp::AudioBlock<float> (piece).getSubsetChannelBlock (0, (size_t) numInputs);

    dryWetMixer.pushDrySamples (block);
    dryWetMixer.setWetMixProportion (wetProportion());

    applyGain (piece, numInputs, preGainSmoothers, preGainParameter->get());
    engine->process (piece, numInputs);

    // A quality switch takes effect in the engine's block; the dry path follows its latency.
    if (const auto latency = engine->getLatency(); latency != mixerLatency)
    {
        mixerLatency = latency;
        dryWetMixer.setWetLatency ((float) latency);
    }

    applyGain (piece, numInputs, postGainSmoothers, postGainParameter->get());

    dryWetMixer.mixWetSamples (block);
}

float DirtHornAudioProcessor::wetProportion() const noexcept
{
    return juce::jlimit (0.0f, 1.0f, (float) (dryWetParameter->get() * 0.01));
}

void DirtHornAudioProcessor::applyGain (juce::AudioBuffer<float>& buffer, int numChannels,
                                        std::array<juce::SmoothedValue<float>, 2>& smoothers, float targetDecibels) noexcept
{
    for (int channel = 0; channel < juce::jmin (numChannels, (int) smoothers.size()); ++channel)
    {
        auto& smoother = smoothers[(size_t) channel];
        smoother.setTargetValue (targetDecibels);
        auto* samples = buffer.getWritePointer (channel);

        if (! smoother.isSmoothing())
        {
            // A steady gain: one power instead of one per sample, and none at all for 0 dB.
            const auto gain = juce::Decibels::decibelsToGain (smoother.getTargetValue());
            if (gain != 1.0f)
                juce::FloatVectorOperations::multiply (samples, gain, buffer.getNumSamples());
            continue;
        }

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] *= juce::Decibels::decibelsToGain (smoother.getNextValue());
    }
}

double DirtHornAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool DirtHornAudioProcessor::acceptsMidi() const
{
    return false;
}
bool DirtHornAudioProcessor::producesMidi() const
{
    return false;
}
bool DirtHornAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* DirtHornAudioProcessor::createEditor()
{
    return new DirtHornAudioProcessorEditor (*this, parameters);
}

bool DirtHornAudioProcessor::hasEditor() const
{
    return true;
}

int DirtHornAudioProcessor::getNumPrograms()
{
    return 1;
}
int DirtHornAudioProcessor::getCurrentProgram()
{
    return 0;
}
void DirtHornAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program by name; VST3 validation refuses an empty one.
const juce::String DirtHornAudioProcessor::getProgramName (int)
{
    return "Default";
}
void DirtHornAudioProcessor::changeProgramName (int, const juce::String&) {}

void DirtHornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.removeProperty (StateFormat::qualityAttribute, nullptr);

    if (getQuality() == Quality::high)
        state.setProperty (StateFormat::qualityAttribute, StateFormat::highQualityValue, nullptr);

    state.removeProperty (StateFormat::windowScaleAttribute, nullptr);

    if (const auto zoom = getWindowZoom(); zoom != WindowZoom::standard)
        state.setProperty (StateFormat::windowScaleAttribute, zoom, nullptr);

    SavedState::write (state, destData);
}

void DirtHornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The new latency and values reach a VST3 host after this call has returned.
    const HostStateCall call;

    juce::NamedValueSet currentValues;

    for (auto* parameter : getParameters())
        if (auto* flexy = dynamic_cast<FlexyParameter*> (parameter))
            currentValues.set (flexy->paramID, flexy->get());

    auto state = SavedState::read (data, sizeInBytes, parameters.state.getType(), currentValues);

    if (! state.isValid())
        return;

    // Anything but "high" (every project saved before the setting existed) is Standard; the
    // attribute does not stay in the tree.
    const auto quality = state[StateFormat::qualityAttribute].toString() == StateFormat::highQualityValue ? Quality::high
                                                                                                          : Quality::standard;
    state.removeProperty (StateFormat::qualityAttribute, nullptr);

    const auto zoom = WindowZoom::fromText (state[StateFormat::windowScaleAttribute].toString());
    state.removeProperty (StateFormat::windowScaleAttribute, nullptr);

    parameters.replaceState (state);
    setQuality (quality);
    setWindowZoom (zoom);
}

void DirtHornAudioProcessor::setWindowZoom (int percent)
{
    windowZoom = WindowZoom::isChoice (percent) ? percent : WindowZoom::standard;
}

int DirtHornAudioProcessor::getWindowZoom() const noexcept
{
    return windowZoom;
}

void DirtHornAudioProcessor::setQuality (Quality quality)
{
    // Loading a project runs on the host's threads, perhaps beside prepareToPlay: leave the
    // latency alone unless the quality really changes. Before the first prepare both qualities
    // report 0, as the processor does.
    if (quality == engine->getQuality())
        return;

    engine->setQuality (quality);

    if (const auto latency = engine->getLatencyFor (quality); latency != getLatencySamples())
        setLatencySamples (latency);
}

DirtHornAudioProcessor::Quality DirtHornAudioProcessor::getQuality() const noexcept
{
    return engine->getQuality();
}

bool DirtHornAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == output || (isStandalone (wrapperType) && input == juce::AudioChannelSet::mono()) || isStereoIntoMono (layouts);
}

bool DirtHornAudioProcessor::isStereoIntoMono (const BusesLayout& layouts)
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::mono();
}

bool DirtHornAudioProcessor::applyBusLayouts (const BusesLayout& layouts)
{
    // Ardour 7 on a mono track with strict I/O asks for a stereo input into a mono output, then
    // passes two channels each way whatever it was answered. Answering with a stereo output keeps
    // the buses matching what it passes (any other answer leaves the pedal silent there); a host
    // that reads the answer back sees the stereo output and takes its first channel.
    auto applied = layouts;

    if (isStereoIntoMono (layouts))
        applied.getChannelSet (false, 0) = juce::AudioChannelSet::stereo();

    return AudioProcessor::applyBusLayouts (applied);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DirtHornAudioProcessor();
}

#include "processor/DirtHornAudioProcessor.h"

#include "editor/DirtHornAudioProcessorEditor.h"
#include "engine/FuzzEngine.h"
#include "processor/FlexyParameter.h"

#include <cctype>
#include <cmath>
#include <set>
#include <string_view>

namespace
{
constexpr auto treeType = "DirtHornQuorvanel";
constexpr double gainRampSeconds = 0.05;

// Room in the dry path for the pedal's latency in either quality at any supported rate.
constexpr int maximumWetLatency = FuzzEngine::maximumLatency;

// The quality rides on the state's root element; absent means Standard, so older projects load as
// they always did and a Standard block stays as it was.
constexpr auto qualityAttribute = "quality";
constexpr auto highQualityValue = "high";

// The standalone app takes one input, a guitar on the interface's first input, and plays the
// pedal on both outputs; in the plug-in formats the host decides, with matching mono or stereo buses.
bool isStandalone (juce::AudioProcessor::WrapperType type)
{
    return type == juce::AudioProcessor::wrapperType_Standalone;
}

bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::set<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;

    for (auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

// A linear scan that every tag is well formed and closed in order, and that nesting stays shallow. JUCE's XML reader
// takes exponential time on some unbalanced tag soups (a few hundred bytes can hold it for
// minutes) and recurses once per nesting level; neither may freeze or crash a host that loads a
// damaged project. Comments, processing instructions, CDATA and declarations are skipped.
bool hasBalancedTags (const char* text, int length)
{
    constexpr int maximumDepth = 32;
    std::string_view names[maximumDepth];
    int depth = 0;
    const std::string_view all (text, (size_t) length);
    const auto end = std::min (all.find ('\0'), all.size());

    const auto skipPast = [&] (size_t from, std::string_view terminator)
    {
        const auto found = all.substr (0, end).find (terminator, from);
        return found == std::string_view::npos ? std::string_view::npos : found + terminator.size();
    };

    for (size_t i = all.find ('<'); i < end; i = all.substr (0, end).find ('<', i))
    {
        const auto rest = all.substr (i, end - i);

        if (rest.rfind ("<?", 0) == 0)
            i = skipPast (i, "?>");
        else if (rest.rfind ("<!--", 0) == 0)
            i = skipPast (i, "-->");
        else if (rest.rfind ("<![CDATA[", 0) == 0)
            i = skipPast (i, "]]>");
        else if (rest.rfind ("<!", 0) == 0)
            i = skipPast (i, ">");
        else
        {
            // A tag as XML writes it: name, then name="value" attributes, then > or />.
            const auto isNameStart = [] (char c) { return std::isalpha ((unsigned char) c) || c == '_' || c == ':'; };
            const auto isNameChar = [&] (char c) { return isNameStart (c) || std::isdigit ((unsigned char) c) || c == '-' || c == '.'; };
            const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            const auto readName = [&] (size_t& j)
            {
                const auto first = j;
                if (j < end && isNameStart (all[j]))
                    while (j < end && isNameChar (all[j]))
                        ++j;
                return all.substr (first, j - first);
            };
            const auto skipSpace = [&] (size_t& j) { while (j < end && isSpace (all[j])) ++j; };

            const bool closing = rest.size() > 1 && rest[1] == '/';
            auto j = i + (closing ? 2 : 1);
            const auto name = readName (j);

            if (name.empty())
                return false;

            bool selfClosing = false;

            if (closing)
            {
                skipSpace (j);
            }
            else
            {
                for (;;)
                {
                    const auto beforeSpace = j;
                    skipSpace (j);

                    if (j < end && (all[j] == '>' || all[j] == '/'))
                        break;

                    if (j == beforeSpace || readName (j).empty())
                        return false;

                    skipSpace (j);
                    if (j >= end || all[j] != '=')
                        return false;
                    ++j;
                    skipSpace (j);

                    if (j >= end || (all[j] != '"' && all[j] != '\''))
                        return false;

                    const auto closingQuote = all.find (all[j], j + 1);
                    if (closingQuote >= end || all.substr (j + 1, closingQuote - j - 1).find ('<') != std::string_view::npos)
                        return false;
                    j = closingQuote + 1;
                }

                if (j < end && all[j] == '/')
                {
                    selfClosing = true;
                    ++j;
                }
            }

            if (j >= end || all[j] != '>')
                return false;

            if (closing)
            {
                if (depth == 0 || names[depth - 1] != name)
                    return false;
                --depth;
            }
            else if (! selfClosing)
            {
                if (depth == maximumDepth)
                    return false;
                names[depth++] = name;
            }

            i = j + 1;
        }

        if (i == std::string_view::npos)
            return false;
    }

    return depth == 0;
}

// The framework's block format (magic, stated length, UTF-8 XML), read as getXmlFromBinary does,
// except that text which is not valid UTF-8 is refused: JUCE's XML parser reads past the end of
// such text, and a damaged project must not crash the host.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (statedLength <= 0)
        return {};

    const auto length = juce::jmin (sizeInBytes - 8, statedLength);
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, length) || ! hasBalancedTags (bytes + 8, length))
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, length));

    // An element with the same attribute twice is not well-formed XML, though JUCE's parser takes
    // it; a parameter would then load one of the values and the next save write the other.
    if (xml != nullptr && hasRepeatedAttribute (*xml))
        return {};

    return xml;
}

} // namespace

DirtHornAudioProcessor::DirtHornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", isStandalone (juce::PluginHostType::getPluginLoadedAs())
                                                   ? juce::AudioChannelSet::mono()
                                                   : juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, treeType, createParameterLayout()),
      dryWetMixer (maximumWetLatency)
{
    static_assert (FuzzEngine::latencyFor (highestSupportedRate) <= maximumWetLatency);

    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    dryWetMixer.setWetMixProportion (1.0f);

    engine = std::make_unique<FuzzEngine> (parameters);

    dryWetParameter = FlexyParameter::find (parameters, "drywet");
    preGainParameter = FlexyParameter::find (parameters, "pregain");
    postGainParameter = FlexyParameter::find (parameters, "postgain");
}

DirtHornAudioProcessor::~DirtHornAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout DirtHornAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<FlexyParameter> ("pregain", "Pre Gain", -48.0f, 48.0f, 0.0f),
                std::make_unique<FlexyParameter> ("postgain", "Post Gain", -48.0f, 48.0f, 0.0f),
                std::make_unique<FlexyParameter> ("drywet", "Dry/Wet", 0.0f, 100.0f, 100.0f),
                std::make_unique<FlexyParameter> ("pbypass", "Bypass", 0.0f, 1.0f, 0.0f),
                std::make_unique<FlexyParameter> ("p0", "Parameter 1", 0.0f, 1.0f, 0.5f),
                std::make_unique<FlexyParameter> ("p1", "Parameter 2", 0.0f, 1.0f, 0.5f));
    return layout;
}

const juce::String DirtHornAudioProcessor::getName() const
{
    return "Morrask";
}

void DirtHornAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    const auto latency = engine->prepare (sampleRate, maximumExpectedSamplesPerBlock);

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
    dryWetMixer.prepare ({ sampleRate > 0.0 ? sampleRate : 44100.0,
                           (juce::uint32) preparedBlockSize,
                           (juce::uint32) juce::jmax (1, getTotalNumInputChannels()) });
    dryWetMixer.reset();
}

void DirtHornAudioProcessor::releaseResources() {}

void DirtHornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (preparedBlockSize == 0)
        return;

    // A NaN or infinity from upstream would stick in the dry path's delay line and the pedal's
    // state; it is played as silence instead.
    for (int channel = 0; channel < numInputs; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    // Hosts sometimes send more than they announced; the mixer and the pedal's rings are sized
    // for the prepared block, so longer blocks go through in pieces.
    for (int start = 0; start < buffer.getNumSamples(); start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (preparedBlockSize, buffer.getNumSamples() - start));
        processPiece (piece);
    }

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
                                        std::array<juce::SmoothedValue<float>, 2>& smoothers,
                                        float targetDecibels) noexcept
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

double DirtHornAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool DirtHornAudioProcessor::acceptsMidi() const { return false; }
bool DirtHornAudioProcessor::producesMidi() const { return false; }
bool DirtHornAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* DirtHornAudioProcessor::createEditor()
{
    return new DirtHornAudioProcessorEditor (*this, parameters);
}

bool DirtHornAudioProcessor::hasEditor() const { return true; }

int DirtHornAudioProcessor::getNumPrograms() { return 1; }
int DirtHornAudioProcessor::getCurrentProgram() { return 0; }
void DirtHornAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program by name; VST3 validation refuses an empty one.
const juce::String DirtHornAudioProcessor::getProgramName (int) { return "Default"; }
void DirtHornAudioProcessor::changeProgramName (int, const juce::String&) {}

void DirtHornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    auto xml = state.createXml();
    xml->setAttribute ("plugin_version", pluginVersion);
    xml->removeAttribute (qualityAttribute);

    if (getQuality() == Quality::high)
        xml->setAttribute (qualityAttribute, highQualityValue);

    copyXmlToBinary (*xml, destData);
}

void DirtHornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A parameter the block does not mention keeps its current value (the tree would otherwise
    // hand it its default when it adds the missing child).
    const auto quality = xml->getStringAttribute (qualityAttribute) == highQualityValue ? Quality::high : Quality::standard;
    xml->removeAttribute (qualityAttribute);

    auto state = juce::ValueTree::fromXml (*xml);

    for (auto* parameter : getParameters())
    {
        auto* flexy = dynamic_cast<FlexyParameter*> (parameter);

        if (flexy != nullptr && ! state.getChildWithProperty ("id", flexy->paramID).isValid())
            state.appendChild ({ "PARAM", { { "id", flexy->paramID }, { "value", flexy->get() } } }, nullptr);
    }

    // The tree reads the value of every child that names a parameter, whatever its tag, and would
    // read text with JUCE's parser, which overflows an int on a long exponent: hand it numbers.
    for (auto child : state)
        if (FlexyParameter::find (parameters, child.getProperty ("id").toString()) != nullptr
            && child.getProperty ("value").isString())
            child.setProperty ("value", FlexyParameter::numberFromText (child.getProperty ("value").toString()), nullptr);

    parameters.replaceState (state);
    setQuality (quality);
}

void DirtHornAudioProcessor::setQuality (Quality quality)
{
    engine->setQuality (quality);

    if (preparedBlockSize > 0)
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
    return input == output || (isStandalone (wrapperType) && input == juce::AudioChannelSet::mono());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DirtHornAudioProcessor();
}

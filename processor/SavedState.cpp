#include "processor/SavedState.h"

#include "processor/FlexyParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <expat.h>

#include <array>
#include <memory>

namespace
{
const juce::Identifier idProperty ("id"), valueProperty ("value");

// Upgrade steps: upgrades[v - 1] turns a tree saved by version v into one of version v + 1.
using Upgrade = void (*) (juce::ValueTree&);
constexpr std::array<Upgrade, SavedState::currentVersion - 1> upgrades {};

// The block's text: the stated length, cut to the bytes present and at the first zero byte (where
// JUCE's strings end), or an empty view for a block in another format.
std::string_view blockText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != StateFormat::blockMagic)
        return {};

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (statedLength <= 0)
        return {};

    const std::string_view text (bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, statedLength));
    return text.substr (0, text.find ('\0'));
}

bool namesParameter (const juce::ValueTree& child, const juce::NamedValueSet& currentValues)
{
    const auto identifier = child[idProperty].toString();

    for (const auto& parameter : currentValues)
        if (parameter.name.toString() == identifier)
            return true;

    return false;
}

struct ExpatCheck
{
    XML_Parser parser;
    int depth = 0;
    int maximumDepth;

    static void XMLCALL elementStarted (void* userData, const XML_Char*, const XML_Char**)
    {
        auto& check = *static_cast<ExpatCheck*> (userData);
        if (++check.depth > check.maximumDepth)
            XML_StopParser (check.parser, XML_FALSE);
    }

    static void XMLCALL elementEnded (void* userData, const XML_Char*) { --static_cast<ExpatCheck*> (userData)->depth; }

    static void XMLCALL doctypeStarted (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        XML_StopParser (static_cast<ExpatCheck*> (userData)->parser, XML_FALSE);
    }

    static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
    {
        XML_StopParser (static_cast<ExpatCheck*> (userData)->parser, XML_FALSE);
    }
};
} // namespace

bool SavedState::isWellFormed (std::string_view text, Limits limits)
{
    if (text.size() > (size_t) limits.maximumBytes)
        return false;

    // The encoding is fixed: a declaration naming another would let through bytes that are not
    // UTF-8, which is all JUCE's reader takes.
    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);
    if (parser == nullptr)
        return false;

    ExpatCheck check { parser.get(), 0, limits.maximumDepth };
    XML_SetUserData (parser.get(), &check);
    XML_SetElementHandler (parser.get(), ExpatCheck::elementStarted, ExpatCheck::elementEnded);
    XML_SetStartDoctypeDeclHandler (parser.get(), ExpatCheck::doctypeStarted);
    XML_SetProcessingInstructionHandler (parser.get(), ExpatCheck::processingInstruction);

    return XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE) == XML_STATUS_OK;
}

int SavedState::versionOf (const juce::ValueTree& tree)
{
    const auto text = tree.getProperty (versionAttribute).toString();

    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return 1;

    return juce::jmax (1, text.getIntValue());
}

juce::ValueTree SavedState::migrate (juce::ValueTree tree)
{
    for (auto version = versionOf (tree); version < currentVersion; ++version)
    {
        upgrades[(size_t) version - 1](tree);
        tree.setProperty (versionAttribute, version + 1, nullptr);
    }

    return tree;
}

juce::ValueTree SavedState::read (const void* data, int sizeInBytes, const juce::Identifier& type,
                                  const juce::NamedValueSet& currentValues, Limits limits)
{
    const auto text = blockText (data, sizeInBytes);

    if (text.empty() || ! isWellFormed (text, limits))
        return {};

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

    if (xml == nullptr || ! xml->hasTagName (type.toString()))
        return {};

    auto state = migrate (juce::ValueTree::fromXml (*xml));

    // A parameter the block does not mention keeps its current value (the processor's tree would
    // otherwise hand it its default when it adds the missing child).
    for (const auto& parameter : currentValues)
        if (! state.getChildWithProperty (idProperty, parameter.name.toString()).isValid())
            state.appendChild ({ "PARAM", { { idProperty, parameter.name.toString() }, { valueProperty, parameter.value } } },
                               nullptr);

    // The processor's tree reads the value of every child that names a parameter, whatever its
    // tag, and would read text with JUCE's parser, which overflows an int on a long exponent:
    // hand it numbers, as the floats the parameters hold (a double between two floats, written
    // with 15 digits, could read back as another double and so write other text).
    for (auto child : state)
        if (child[valueProperty].isString() && namesParameter (child, currentValues))
            child.setProperty (valueProperty, (double) (float) FlexyParameter::numberFromText (child[valueProperty].toString()),
                               nullptr);

    return state;
}

void SavedState::write (const juce::ValueTree& state, juce::MemoryBlock& destination)
{
    auto xml = state.createXml();
    xml->setAttribute (versionAttribute, currentVersion);
    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

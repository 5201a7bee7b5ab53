/*
 * Saves a processor's state to a block, loads good, old and damaged blocks, and compares the
 * parameter values, quality and window zoom that result. A block is a four-byte magic number, a
 * little-endian length, the XML text and a closing zero byte; parameters are child elements, while
 * quality and window zoom are attributes of the root element. setNonDefaults moves the controls
 * away from their defaults, values reads them back for comparison, and xmlOf exposes the saved
 * text. Where a load is expected to reset the quality or the zoom, the processor is given another
 * value first, so that a load that did nothing would fail.
 */
#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"
#include "processor/StateFormat.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
using namespace TestHelpers;

// Every parameter's value, in host order.
std::vector<float> values (DirtHornAudioProcessor& p)
{
    // Tests index this list by position: 0 pregain, 1 postgain, 2 drywet, 3 pbypass, 4 p0, 5 p1.
    // Reordering the table would break those indexes.
    std::vector<float> v;
    for (const auto& e : ParameterTable::entries)
        v.push_back (parameter (p, e.identifier).get());
    return v;
}

// The XML text of a state block.
juce::String xmlOf (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and leaves out the closing zero, hence size minus 9. The offsets
    // are fixed and unchecked, so the block must hold at least a complete header and terminator.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Every value here differs from the parameter's default, so a load that leaves a fresh processor
// untouched cannot pass for a successful one.
void setNonDefaults (DirtHornAudioProcessor& p)
{
    set (p, "pregain", -12.5f);
    set (p, "postgain", 7.25f);
    set (p, "drywet", 33.0f);
    set (p, "pbypass", 1.0f);
    set (p, "p0", 0.81f);
    set (p, "p1", 0.07f);
}
} // namespace

TEST (ProcessorState, FreshBlockLayout)
{
    DirtHornAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // Stops the test before the fixed offsets are read, and before the unsigned size minus 9 below
    // could wrap around.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), StateFormat::blockMagic);
    // Pins the byte order without the helper used above: the low byte of the magic number comes
    // first.
    EXPECT_EQ (bytes[0], StateFormat::blockMagic & 0xffu);
    // The length counts the XML bytes alone. With 300 bytes of XML the block is 309 bytes long and
    // this field holds 300.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) block.getSize() - 9);
    EXPECT_FALSE (text.containsChar ('\n'));
    // The children are in alphabetical order of their ids, not in host order, and the XML header
    // is followed by a space instead of a line break. The exact text is compared, so any change to
    // the saved format shows up here.
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <DirtHornQuorvanel plugin_version=\"1\">"
                     "<PARAM id=\"drywet\" value=\"100.0\"/><PARAM id=\"p0\" value=\"0.5\"/>"
                     "<PARAM id=\"p1\" value=\"0.5\"/><PARAM id=\"pbypass\" value=\"0.0\"/>"
                     "<PARAM id=\"postgain\" value=\"0.0\"/><PARAM id=\"pregain\" value=\"0.0\"/>"
                     "</DirtHornQuorvanel>");
}

TEST (ProcessorState, RoundTripRestoresEveryValue)
{
    DirtHornAudioProcessor source;
    setNonDefaults (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    DirtHornAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    // The comparison is exact, so the decimal text in the XML has to give back the same float, not
    // just a near one.
    EXPECT_EQ (values (target), values (source));

    // Saving again gives the same bytes.
    juce::MemoryBlock again;
    target.getStateInformation (again);
    EXPECT_EQ (again, block);
}

TEST (ProcessorState, ProjectsSavedByVersionOneStillLoad)
{
    // A project saved by Morrask 1.0.0 with every control moved.
    std::ifstream file (MORRASK_FIXTURES_DIR "/state_v1.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration. A file that cannot be opened gives an empty vector, which the next
    // line catches.
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE (bytes.empty());

    DirtHornAudioProcessor processor;
    processor.setStateInformation (bytes.data(), (int) bytes.size());
    // Listed in host order, since the loop below pairs these with values by index.
    const std::vector<float> expected { -12.5f, 7.25f, 33.0f, 1.0f, 0.81f, 0.07f };
    const auto loaded = values (processor);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (loaded[i], expected[i], 1e-5f) << ParameterTable::entries[i].identifier;
}

TEST (ProcessorState, PartialAndCaseInsensitiveBlocks)
{
    DirtHornAudioProcessor processor;
    setNonDefaults (processor);
    auto before = values (processor);

    // The root name differs from the saved one in case only and must still be accepted. The value
    // 3.456 lands on 3.46, the parameter's step of 0.01, the unknown id is ignored, and the five
    // parameters not named keep their values.
    const auto partial = blockWithXml ("<dirthornquorvanel><PARAM id=\"pregain\" value=\"3.456\"/>"
                                       "<PARAM id=\"unknown\" value=\"1\"/></dirthornquorvanel>");
    processor.setStateInformation (partial.getData(), (int) partial.getSize());
    before[0] = 3.46f;
    const auto after = values (processor);
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR (after[i], before[i], 1e-5f) << ParameterTable::entries[i].identifier;

    // Out-of-range and non-numeric values are clamped to the range, exponents too long for an int
    // included, also in a second child naming the same parameter (the sanitisers run this test).
    const auto wild = blockWithXml ("<DirtHornQuorvanel><PARAM id=\"drywet\" value=\"1000\"/>"
                                    "<PARAM id=\"p1\" value=\"abc\"/><PARAM id=\"postgain\" value=\"-1e9\"/>"
                                    "<PARAM id=\"pregain\" value=\"0.81e807000000029802322\"/>"
                                    "<PARAM id=\"p0\" value=\"-2e99999999999\"/>"
                                    "<OTHER id=\"p1\" value=\"-9e9999999999\"/></DirtHornQuorvanel>");
    processor.setStateInformation (wild.getData(), (int) wild.getSize());
    const auto clamped = values (processor);
    // Indexes follow host order. 1000 stops at the top of drywet, 100, and "abc" reads as 0; -1e9
    // stops at -48 and the huge positive exponent at +48, the two ends of the gain range.
    EXPECT_EQ (clamped[2], 100.0f);
    EXPECT_EQ (clamped[5], 0.0f);
    EXPECT_EQ (clamped[1], -48.0f);
    EXPECT_EQ (clamped[0], 48.0f);
    EXPECT_EQ (clamped[4], 0.0f);
}

TEST (ProcessorState, MalformedBlocksChangeNothing)
{
    DirtHornAudioProcessor processor;
    setNonDefaults (processor);
    const auto before = values (processor);

    juce::MemoryBlock good;
    processor.getStateInformation (good);

    // Returns a copy of the good block with only its length field rewritten, low byte first. For
    // -5 the bytes become fb ff ff ff, so a reader taking the field as unsigned would see a huge
    // length.
    const auto withLength = [&] (int length) {
        auto block = good;
        auto* bytes = static_cast<unsigned char*> (block.getData());
        bytes[4] = (unsigned char) (length & 0xff);
        bytes[5] = (unsigned char) ((length >> 8) & 0xff);
        bytes[6] = (unsigned char) ((length >> 16) & 0xff);
        bytes[7] = (unsigned char) ((length >> 24) & 0xff);
        return block;
    };

    auto badMagic = good;
    // Flips a single bit, leaving the length and XML intact, so the magic number is the only
    // possible ground for refusal.
    static_cast<char*> (badMagic.getData())[0] ^= 0x40;
    juce::MemoryBlock eightBytes (good.getData(), 8);
    // Half of the bytes are gone while the length field still states the full size, so the XML
    // itself is incomplete. In the oversize case at the end, the length is wrong too but the XML
    // is whole.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    auto cutShort = withLength ((int) good.getSize() / 2); // stated length ends inside the XML

    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", eightBytes },
        { "bad magic", badMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "truncated", truncated },
        { "stated length cuts the XML", cutShort },
        { "another plug-in", blockWithXml ("<OtherPlugin><PARAM id=\"pregain\" value=\"5\"/></OtherPlugin>") },
        { "not XML", blockWithXml ("hello, world") },
        { "repeated attribute",
          blockWithXml ("<DirtHornQuorvanel><PARAM id=\"p1\" value=\"0.2\" value=\"0.9\"/></DirtHornQuorvanel>") },
        { "invalid UTF-8", blockWithXml ("<DirtHornQuorvanel><PARAM id=\"pregain\" value=\"5\"/><PARAM id=\"x\xff\xff\xff") },
    };

    // One processor takes all the blocks without being reset, so a block that changes something
    // also fails the entries after it; the first name reported is the one to look at.
    for (const auto& [name, block] : blocks)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (values (processor), before) << name;
    }

    // A few hundred bytes of unbalanced tags that held JUCE's XML reader for minutes are refused
    // at once, and so is nesting deeper than any state of ours.
    std::ifstream file (MORRASK_FIXTURES_DIR "/state_unbalanced_tags.bin", std::ios::binary);
    const std::vector<char> soup ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE (soup.empty());
    processor.setStateInformation (soup.data(), (int) soup.size());
    EXPECT_EQ (values (processor), before);

    // 100000 opening tags and not one closing tag, 300000 bytes in all.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const auto nested = blockWithXml (deep);
    processor.setStateInformation (nested.getData(), (int) nested.getSize());
    EXPECT_EQ (values (processor), before);

    // A stated length beyond the block is cut to the bytes present and still loads.
    auto oversize = withLength (1 << 30);
    DirtHornAudioProcessor fresh;
    fresh.setStateInformation (oversize.getData(), (int) oversize.getSize());
    // The fresh processor started at the defaults, so equality here means that the block was
    // really loaded.
    EXPECT_EQ (values (fresh), before);
}

TEST (ProcessorState, QualityTravelsWithTheProjectAndOnlyWhenHigh)
{
    DirtHornAudioProcessor standard;
    setNonDefaults (standard);
    juce::MemoryBlock standardBlock;
    standard.getStateInformation (standardBlock);
    EXPECT_FALSE (xmlOf (standardBlock).contains ("quality"));

    standard.setQuality (DirtHornAudioProcessor::Quality::high);
    juce::MemoryBlock highBlock;
    standard.getStateInformation (highBlock);
    EXPECT_TRUE (xmlOf (highBlock).contains ("quality=\"high\""));

    // Back to Standard, the block is byte for byte what it was.
    standard.setQuality (DirtHornAudioProcessor::Quality::standard);
    juce::MemoryBlock again;
    standard.getStateInformation (again);
    EXPECT_EQ (again, standardBlock);

    DirtHornAudioProcessor loaded;
    loaded.setStateInformation (highBlock.getData(), (int) highBlock.getSize());
    EXPECT_EQ (loaded.getQuality(), DirtHornAudioProcessor::Quality::high);
    // Quality is not among the parameters, so both processors agree here although their qualities
    // differ.
    EXPECT_EQ (values (loaded), values (standard));

    // A project without the attribute (every older one) loads as Standard.
    loaded.setStateInformation (standardBlock.getData(), (int) standardBlock.getSize());
    // The previous load left this processor at high, so the missing attribute has to reset it
    // actively.
    EXPECT_EQ (loaded.getQuality(), DirtHornAudioProcessor::Quality::standard);
}

TEST (ProcessorState, UnknownQualityLoadsAsStandardAndChangesNothingElse)
{
    // The match is on the exact text: another case, a space inside, or extra characters after
    // "high" do not count. The last of these would slip past a comparison of the beginning only.
    for (const char* quality : { "HIGH", "", "hi gh", "1", "standard", "high\u00e9", "ultra" })
    {
        DirtHornAudioProcessor processor;
        processor.setQuality (DirtHornAudioProcessor::Quality::high);
        const auto block = blockWithXml (std::string ("<DirtHornQuorvanel plugin_version=\"1\" quality=\"") + quality
                                         + "\"><PARAM id=\"p1\" value=\"0.25\"/></DirtHornQuorvanel>");
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.getQuality(), DirtHornAudioProcessor::Quality::standard) << quality;
        EXPECT_FLOAT_EQ (values (processor)[5], 0.25f) << quality;

        // The attribute does not stay behind in the tree to be written again.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_FALSE (xmlOf (saved).contains ("quality")) << quality;
    }
}

TEST (ProcessorState, WindowSizeTravelsWithTheProjectAndOnlyWhenNotStandard)
{
    DirtHornAudioProcessor processor;
    setNonDefaults (processor);
    juce::MemoryBlock standardBlock;
    processor.getStateInformation (standardBlock);
    EXPECT_FALSE (xmlOf (standardBlock).contains ("window_scale"));

    for (const auto percent : { 150, 200 })
    {
        processor.setWindowZoom (percent);
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        // The closing quote is part of the search, so 1500 would not pass for 150.
        EXPECT_TRUE (xmlOf (block).contains ("window_scale=\"" + juce::String (percent) + "\"")) << percent;

        DirtHornAudioProcessor loaded;
        loaded.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (loaded.getWindowZoom(), percent);
        EXPECT_EQ (values (loaded), values (processor));

        // Saved again, the attribute is written once: it does not stay behind in the tree.
        juce::MemoryBlock again;
        loaded.getStateInformation (again);
        const auto text = xmlOf (again);
        // Equal first and last positions mean a single occurrence. Both would also be equal at -1
        // if the attribute were absent, which the next check rules out.
        EXPECT_EQ (text.indexOf ("window_scale"), text.lastIndexOf ("window_scale")) << percent;
        EXPECT_TRUE (text.contains ("window_scale=\"" + juce::String (percent) + "\"")) << percent;
    }

    // Back at 100 %, the block is byte for byte the standard one; an older project, without the
    // attribute, opens the window at 100 %.
    processor.setWindowZoom (100);
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    EXPECT_EQ (again, standardBlock);

    DirtHornAudioProcessor loaded;
    loaded.setWindowZoom (200);
    loaded.setStateInformation (standardBlock.getData(), (int) standardBlock.getSize());
    EXPECT_EQ (loaded.getWindowZoom(), 100);

    // What is not a choice is ignored by the setter too.
    loaded.setWindowZoom (175);
    // An unsupported size keeps the current one; 175 is not rounded to 150 or 200.
    EXPECT_EQ (loaded.getWindowZoom(), 100);
}

TEST (ProcessorState, UnknownWindowSizeLoadsAsStandardAndChangesNothingElse)
{
    // The attribute is compared as text, not as a number: "0150", "150.0" and " 150" are all worth
    // 150, and "2e2" is worth 200, yet each loads as 100. "100" names the standard size itself and
    // is not written back either.
    for (const char* scale : { "", "175", "0150", "1500", "-150", "150.0", " 150", "2e2", "big", "\xc3\xa9", "100" })
    {
        DirtHornAudioProcessor processor;
        // Both settings start opposite to what the load must leave: the zoom has to fall to 100
        // while the valid quality beside it still goes to high.
        processor.setWindowZoom (200);
        processor.setQuality (DirtHornAudioProcessor::Quality::standard);
        const auto block = blockWithXml (std::string ("<DirtHornQuorvanel plugin_version=\"1\" quality=\"high\" window_scale=\"")
                                         + scale + "\"><PARAM id=\"p1\" value=\"0.25\"/></DirtHornQuorvanel>");
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.getWindowZoom(), 100) << scale;
        EXPECT_EQ (processor.getQuality(), DirtHornAudioProcessor::Quality::high) << scale;
        EXPECT_FLOAT_EQ (values (processor)[5], 0.25f) << scale;

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_FALSE (xmlOf (saved).contains ("window_scale")) << scale;
    }
}

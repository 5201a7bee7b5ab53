/*
 * Checks the SavedState functions directly, with no processor involved. Text goes through
 * isWellFormed on its own, or is wrapped into a block by blockWithXml and passed to
 * SavedState::read with one fixed tree type and one fixed set of parameter values. The tree that
 * comes back is then compared child by child. The version tests build trees by hand for versionOf
 * and migrate, and send one through write and read to see which version was stored.
 */
#include "processor/SavedState.h"
#include "processor/StateFormat.h"
#include "tests/TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
const juce::Identifier type (StateFormat::treeType);
// What read falls back on for a parameter the state leaves out. The completion test omits only
// pregain, so -3.0 is the value it expects to see added.
const juce::NamedValueSet currentValues { { "pregain", -3.0 }, { "p0", 0.25 }, { "p1", 0.75 } };

juce::ValueTree read (const std::string& xml)
{
    const auto block = TestHelpers::blockWithXml (xml);
    return SavedState::read (block.getData(), (int) block.getSize(), type, currentValues);
}

// The depth counts the root, so the loops start at 1: nested (32) is the root with 31 <a> elements
// inside it.
std::string nested (int depth)
{
    std::string text = "<DirtHornQuorvanel>";
    for (int i = 1; i < depth; ++i)
        text += "<a>";
    for (int i = 1; i < depth; ++i)
        text += "</a>";
    return text + "</DirtHornQuorvanel>";
}
} // namespace

TEST (SavedState, WellFormednessGate)
{
    const std::string ours = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <DirtHornQuorvanel plugin_version=\"1\">"
                             "<PARAM id=\"p0\" value=\"0.5\"/></DirtHornQuorvanel>";
    // The gate is stricter than XML itself: a processing instruction, a document type and 33
    // levels of nesting are legal XML, yet refusal is expected for each.
    const std::vector<std::tuple<const char*, std::string, bool>> cases {
        { "a state of ours", ours, true },
        { "comments and CDATA", "<!-- a --><R><!-- b --><![CDATA[<]]></R>", true },
        { "processing instruction", "<?pi x?><R/>", false },
        { "processing instruction followed by text", "<R><?pi x?>text</R>", false },
        { "nesting at the limit", nested (32), true },
        { "nesting beyond it", nested (33), false },
        { "unclosed tag", "<R><PARAM id=\"p0\"/>", false },
        { "tags closed out of order", "<R><a><b></a></b></R>", false },
        { "content after the root", "<R/><R/>", false },
        { "repeated attribute", "<R a=\"1\" a=\"2\"/>", false },
        { "'<' in an attribute", "<R a=\"<\"/>", false },
        { "undeclared entity", "<R a=\"&x;\"/>", false },
        { "document type", "<!DOCTYPE R [<!ENTITY x \"1\">]><R a=\"&x;\"/>", false },
        { "invalid UTF-8", "<R a=\"\xff\"/>", false },
        { "another encoding declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"\xe9\"/>", false },
        { "not XML", "hello, world", false },
    };

    for (const auto& [name, text, wellFormed] : cases)
        EXPECT_EQ (SavedState::isWellFormed (text), wellFormed) << name;

    // The byte limit is inclusive: a text of exactly that size passes, and a limit one byte lower
    // refuses it. The 32 stays the same in both calls, so only the size decides.
    EXPECT_FALSE (SavedState::isWellFormed (ours, { (int) ours.size() - 1, 32 }));
    EXPECT_TRUE (SavedState::isWellFormed (ours, { (int) ours.size(), 32 }));
}

// A processing instruction followed by text inside an element sent JUCE's reader into an endless
// loop: the state must be refused before it gets there.
TEST (SavedState, ReadRefusesAProcessingInstructionInsideTheState)
{
    EXPECT_FALSE (read ("<DirtHornQuorvanel plugin_version=\"2\"><?ARAM ue=\"1\"/>~~<PARAM id=\"p0\" value=\"0.5\"/>"
                        "</DirtHornQuorvanel>")
                      .isValid());
}

TEST (SavedState, ReadCompletesParametersAndKeepsTheRest)
{
    // The root matches the type whatever its case. " 0.5e1x" reads as 5.0, with the leading space
    // and the trailing x ignored; the huge negative exponent ends at the lowest float. A child
    // counts as a parameter by its id, not its tag, so OTHER supplies p0.
    const auto state = read ("<dirthornquorvanel plugin_version=\"1\" quality=\"high\">"
                             "<PARAM id=\"p1\" value=\" 0.5e1x\"/><OTHER id=\"p0\" value=\"-1e99999999999\"/>"
                             "<PARAM id=\"unknown\" value=\"text\"/></dirthornquorvanel>");
    ASSERT_TRUE (state.isValid());
    EXPECT_EQ (state.getType().toString(), "dirthornquorvanel");
    EXPECT_EQ (state["quality"].toString(), "high");

    // Children as written, numbers for the parameters, then the parameters left out in the order given.
    const std::vector<std::tuple<juce::String, juce::String, juce::var>> expected {
        { "PARAM", "p1", 5.0 },
        { "OTHER", "p0", -(double) std::numeric_limits<float>::max() },
        { "PARAM", "unknown", "text" },
        { "PARAM", "pregain", -3.0 },
    };
    // The loop indexes expected by child number, so a wrong count has to stop the test here.
    ASSERT_EQ (state.getNumChildren(), (int) expected.size());
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        const auto& [tag, id, value] = expected[(size_t) i];
        EXPECT_EQ (state.getChild (i).getType().toString(), tag);
        EXPECT_EQ (state.getChild (i)["id"].toString(), id);
        // Comparing two vars converts between types, so a number left as text could still compare
        // equal; the type is therefore checked separately.
        EXPECT_EQ (state.getChild (i)["value"].isString(), value.isString()) << id;
        EXPECT_EQ (state.getChild (i)["value"], value) << id;
    }

    EXPECT_FALSE (read ("<OtherPlugin><PARAM id=\"p0\" value=\"1\"/></OtherPlugin>").isValid());
    // A repeated attribute refuses the whole state; neither of the two values is picked.
    EXPECT_FALSE (read ("<DirtHornQuorvanel><PARAM id=\"p0\" value=\"1\" value=\"2\"/></DirtHornQuorvanel>").isValid());
}

TEST (SavedState, VersionsAndMigration)
{
    // A missing, zero, negative, non-numeric or int-overflowing version counts as 1, while a newer
    // one such as 2 is reported as it stands.
    const std::vector<std::pair<juce::var, int>> versions {
        { {}, 1 }, { "1", 1 }, { "0", 1 }, { "2", 2 }, { "abc", 1 }, { "-3", 1 }, { "99999999999", 1 },
    };

    for (const auto& [attribute, version] : versions)
    {
        juce::ValueTree tree (type);
        if (! attribute.isVoid())
            tree.setProperty (SavedState::versionAttribute, attribute, nullptr);
        EXPECT_EQ (SavedState::versionOf (tree), version) << attribute.toString();
    }

    // No step yet: a tree of the current version, or of a newer one, passes as it is.
    for (const auto* version : { "1", "2" })
    {
        juce::ValueTree tree (type, { { SavedState::versionAttribute, version } },
                              { juce::ValueTree ("PARAM", { { "id", "p0" }, { "value", 0.5 } }) });
        // A ValueTree is a handle to shared data. Without the copy, a change made by migrate would
        // show up in tree as well and the comparison would still pass.
        EXPECT_TRUE (SavedState::migrate (tree.createCopy()).isEquivalentTo (tree)) << version;
    }

    // Writing stamps the current version, whatever the tree says.
    juce::MemoryBlock block;
    // A version of 7 would be read back as 7 if write kept it, so the check below tells stamping
    // from copying.
    SavedState::write (juce::ValueTree (type, { { SavedState::versionAttribute, 7 } }), block);
    const auto written = SavedState::read (block.getData(), (int) block.getSize(), type, {});
    EXPECT_EQ (SavedState::versionOf (written), SavedState::currentVersion);
}

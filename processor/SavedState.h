#pragma once

#include "processor/StateFormat.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string_view>

// The plug-in's saved state: the parameter tree as XML inside the framework's block (magic
// number, stated length, UTF-8 text). A block comes from a host's project file, which may be
// damaged or hostile, so its text must pass expat, a well-formedness checker with limits on size
// and nesting, before JUCE's own XML reader sees it: that reader has taken minutes on a few
// hundred bytes of unbalanced tags, recurses once per nesting level and reads past the end of
// text that is not UTF-8.
class SavedState
{
public:
    // Written into every block; a block from an older version is brought up to this one.
    static constexpr int currentVersion = StateFormat::currentVersion;
    static constexpr auto versionAttribute = StateFormat::versionAttribute;

    struct Limits
    {
        int maximumBytes;
        int maximumDepth; // elements open at once
    };

    // A state of ours is a few hundred bytes and nests two deep.
    static constexpr Limits defaultLimits { 64 * 1024, 32 };

    // The tree in the block, or an invalid tree when the block is not a state of ours: not the
    // framework's format, not well-formed within the limits, or a root whose tag (compared
    // without case) is not `type`. The tree is migrated to the current version and completed:
    // a parameter of `currentValues` (identifier -> value, in the order children are to be
    // added) that no child names ("id") is added as a PARAM child with its current value, and
    // every "value" given as text to a child naming a parameter becomes a number limited to
    // float's range. Other children and attributes (a root attribute such as a mode of the
    // processor's) come through as written.
    static juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& type,
                                 const juce::NamedValueSet& currentValues, Limits limits = defaultLimits);

    // The framework's block for the tree, stamped with the current version.
    static void write (const juce::ValueTree& state, juce::MemoryBlock& destination);

    // Whether the text is well-formed XML within the limits. No document type declaration is
    // taken: no state of ours has one, and JUCE's reader expands the entities it declares. Nor is
    // a processing instruction (the XML declaration is not one): none of ours has one either, and
    // JUCE's reader loops for ever on one followed by text inside an element.
    static bool isWellFormed (std::string_view text, Limits limits = defaultLimits);

    // The version a tree was saved by: its version attribute, taking a missing or damaged one
    // (or one below the first release's) as the first release's.
    static int versionOf (const juce::ValueTree& tree);

    // Brings a tree saved by an older version up to the current one, one version at a time. A
    // tree from a newer version passes as it is, read as well as it can be.
    static juce::ValueTree migrate (juce::ValueTree tree);
};

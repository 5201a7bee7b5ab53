// libFuzzer target: arbitrary bytes as a saved state. Whatever arrives, reading must not crash or
// hang; a tree it returns must be ours, with a number in float's range for every parameter; and
// the block written from that tree must read back to a tree that writes the same bytes.

#include "processor/ParameterTable.h"
#include "processor/SavedState.h"
#include "processor/StateFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

const juce::Identifier type (StateFormat::treeType);

const juce::NamedValueSet& currentValues()
{
    static const auto values = [] {
        juce::NamedValueSet defaults;
        for (const auto& e : ParameterTable::entries)
            defaults.set (e.identifier, (double) e.defaultValue);
        return defaults;
    }();
    return values;
}

bool namesParameter (const juce::ValueTree& child)
{
    for (const auto& parameter : currentValues())
        if (parameter.name.toString() == child["id"].toString())
            return true;

    return false;
}

juce::ValueTree read (const void* data, std::size_t size)
{
    return SavedState::read (data, (int) std::min<std::size_t> (size, 1 << 20), type, currentValues());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto state = read (data, size);

    if (! state.isValid())
        return 0;

    check (state.getType().toString().equalsIgnoreCase (type.toString()), "a tree of another type");

    for (const auto& parameter : currentValues())
        check (state.getChildWithProperty ("id", parameter.name.toString()).isValid(), "a parameter left out");

    for (const auto& child : state)
    {
        if (! namesParameter (child))
            continue;

        check (! child["value"].isString(), "a parameter value left as text");
        const auto value = (double) child["value"];
        check (std::isfinite (value) && std::abs (value) <= std::numeric_limits<float>::max(),
               "a parameter value outside float's range");
    }

    juce::MemoryBlock saved, again;
    SavedState::write (state, saved);
    const auto reread = read (saved.getData(), saved.getSize());
    check (reread.isValid(), "a written state that does not read back");
    SavedState::write (reread, again);
    check (again == saved, "a written state that reads back differently");

    return 0;
}

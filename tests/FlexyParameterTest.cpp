/*
 * Pins down what hosts and saved projects see of the plugin's parameters, and how a parameter
 * converts between text, normalised values and real units. One test compares the processor's
 * parameter list, position by position, with a table of literals. The other looks parameters up by
 * identifier and checks formatting, parsing, snapping to the 0.01 step and clamping. Each builds
 * its own processor, so values set in one cannot leak into the other.
 */
#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

using TestHelpers::parameter;

TEST (FlexyParameter, HostOrderNamesRangesAndDefaults)
{
    // Written out here rather than read from ParameterTable: saved projects and hosts' automation
    // refer to these, so a changed identifier, range or default must fail.
    const struct
    {
        const char* identifier;
        const char* createdName;
        const char* reportedName;
        float minimum, maximum, defaultValue;
    } expected[] {
        // clang-format off
        { "pregain",  "Pre Gain",    "Pre Gain",  -48.0f,  48.0f,   0.0f },
        { "postgain", "Post Gain",   "Post Gain", -48.0f,  48.0f,   0.0f },
        { "drywet",   "Dry/Wet",     "Dry/Wet",     0.0f, 100.0f, 100.0f },
        { "pbypass",  "Bypass",      "BypassOff",   0.0f,   1.0f,   0.0f },
        { "p0",       "Parameter 1", "Volume",      0.0f,   1.0f,   0.5f },
        { "p1",       "Parameter 2", "Fuzz",        0.0f,   1.0f,   0.5f },
        // clang-format on
    };

    DirtHornAudioProcessor processor;
    const auto& list = processor.getParameters();
    // Must stop here on a mismatch: the loop below indexes the table by list position, and a
    // longer list would read past its end.
    ASSERT_EQ (list.size(), (int) std::size (expected));

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& row = expected[i];
        auto* p = dynamic_cast<FlexyParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, row.identifier);
        // The name member keeps the name given at creation, while getName reports another for some
        // rows: p0 holds "Parameter 1" but reports "Volume".
        EXPECT_EQ (p->name, row.createdName);
        EXPECT_EQ (p->getName (100), row.reportedName);
        EXPECT_EQ (p->range.start, row.minimum) << row.identifier;
        EXPECT_EQ (p->range.end, row.maximum) << row.identifier;
        EXPECT_EQ (p->range.interval, 0.01f);
        EXPECT_EQ (p->get(), row.defaultValue) << row.identifier;
        // The normalised default is the real one's place in the range; for pregain (0 + 48) / 96 =
        // 0.5.
        EXPECT_EQ (p->getDefaultValue(), (row.defaultValue - row.minimum) / (row.maximum - row.minimum)) << row.identifier;
        EXPECT_EQ (p->getNumSteps(), 2147483647);
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_FALSE (p->isBoolean());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getLabel(), "");
    }
}

TEST (FlexyParameter, TextValuesSnappingAndClamping)
{
    DirtHornAudioProcessor processor;
    auto& pregain = parameter (processor, "pregain");
    auto& drywet = parameter (processor, "drywet");
    auto& volume = parameter (processor, "p0");

    EXPECT_EQ (pregain.getText (0.5f, 0), "0.00");
    EXPECT_EQ (pregain.getText (1.0f, 0), "48.00");
    // The first argument is normalised: 0.375 * 96 - 48 = -12.
    EXPECT_EQ (pregain.getText (0.375f, 0), "-12.00");
    EXPECT_EQ (drywet.getText (1.0f, 3), "100");
    EXPECT_EQ (volume.getText (0.5f, 0), "0.50");
    // Parsed text is snapped before it is normalised, so 12.344 becomes 12.34.
    EXPECT_FLOAT_EQ (pregain.getValueForText ("12.344"), (12.34f + 48.0f) / 96.0f);
    EXPECT_EQ (drywet.getValueForText ("abc"), 0.0f);
    EXPECT_EQ (drywet.getValueForText ("9e9999999999"), 1.0f);

    const auto largest = (double) std::numeric_limits<float>::max();
    // Parsing skips leading spaces and stops at the first character that cannot continue the
    // number, so "1,5" gives 1. Overflow lands on the largest float with the same sign, underflow
    // on 0.
    const struct
    {
        const char* text;
        double expected;
    } numbers[] {
        { "12.5", 12.5 },
        { "  -3.25 dB", -3.25 },
        { "1,5", 1.0 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "1e300", largest },
        { "0.81e807000000029802322", largest },
        { "-2e99999999999", -largest },
        { "1e-99999999999", 0.0 },
    };
    for (const auto& n : numbers)
        EXPECT_EQ (FlexyParameter::numberFromText (n.text), n.expected) << n.text;

    // Over a span of 96, 0.50004 is 0.00384 and snaps to 0, while 0.50006 is 0.00576 and snaps to
    // 0.01. NaN falls to the minimum.
    const struct
    {
        float normalised, expected;
    } settings[] {
        { 1.7f, 48.0f },    { -0.2f, -48.0f },   { 0.5f, 0.0f },
        { 0.50004f, 0.0f }, { 0.50006f, 0.01f }, { std::numeric_limits<float>::quiet_NaN(), -48.0f },
    };
    for (const auto& s : settings)
    {
        pregain.setValue (s.normalised);
        EXPECT_NEAR (pregain.get(), s.expected, 1e-5f) << s.normalised;
        EXPECT_GE (pregain.getValue(), 0.0f);
        EXPECT_LE (pregain.getValue(), 1.0f);
    }

    EXPECT_EQ (volume.getName (3), "Vol");
    EXPECT_EQ (volume.getName (0), "");
    EXPECT_EQ (volume.name, "Parameter 1");
    EXPECT_FLOAT_EQ (drywet.getDefaultValue(), 1.0f);
}

/*
 * Holds one plugin parameter as an atomic value in its own units and converts between that, the
 * host's 0 to 1 scale and display text. Values coming in through setValue are clamped and snapped
 * to the range's steps before they are stored, and the getters snap again on the way out. Text
 * goes through two replaceable functions, and the constructor fills in a default for whichever is
 * null.
 */
#include "processor/FlexyParameter.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
// Number of decimals that shows every legal value of a range with this interval exactly.
int decimalsForInterval (float interval)
{
    // Must come before the whole-number test, which a zero interval would also pass and so lose
    // its decimals.
    if (interval == 0.0f)
        return 7;

    if (juce::approximatelyEqual (std::fmod (interval, 1.0f), 0.0f))
        return 0;

    auto digits = std::abs (juce::roundToInt (interval * 1.0e7f));
    int decimals = 7;

    // For 0.01, digits starts at 100000 and loses five zeros, leaving 2 decimals. The check on
    // decimals also ends the loop when a tiny interval has rounded to 0.
    while (digits % 10 == 0 && decimals > 0)
    {
        digits /= 10;
        --decimals;
    }

    return decimals;
}
} // namespace

FlexyParameter::FlexyParameter (const juce::String& identifier, const juce::String& name, float minimum, float maximum,
                                float defaultValueIn)
    : FlexyParameter (identifier, name, juce::NormalisableRange<float> (minimum, maximum, 0.01f), defaultValueIn, {},
                      genericParameter, nullptr, nullptr)
{
    // A delegating constructor cannot have member initialisers, so these are set in the body.
    displayName = name;
    automatable = true;
}

FlexyParameter::FlexyParameter (const juce::String& identifier, const juce::String& name, juce::NormalisableRange<float> rangeIn,
                                float defaultValueIn, const juce::String& label, Category category,
                                StringFromValue stringFromValue, ValueFromString valueFromString)
    : RangedAudioParameter (juce::ParameterID { identifier }, name,
                            juce::AudioProcessorParameterWithIDAttributes().withLabel (label).withCategory (category)),
      range (rangeIn), value (defaultValueIn), defaultValue (defaultValueIn),
      stringFromValueFunction (std::move (stringFromValue)), valueFromStringFunction (std::move (valueFromString))
{
    if (stringFromValueFunction == nullptr)
    {
        const auto decimals = decimalsForInterval (range.interval);

        // Here a maximumLength of 0 or less means no limit, whereas getName returns an empty
        // string for it.
        stringFromValueFunction = [decimals] (float v, int maximumLength) {
            juce::String text (v, decimals);
            return maximumLength > 0 ? text.substring (0, maximumLength) : text;
        };
    }

    if (valueFromStringFunction == nullptr)
        valueFromStringFunction = [] (const juce::String& text) { return (float) numberFromText (text); };
}

double FlexyParameter::numberFromText (const juce::String& text)
{
    std::istringstream in (text.toStdString());
    // A new stream takes the global locale, which may expect a decimal comma; the classic one
    // reads "3.5 dB" as 3.5 everywhere.
    in.imbue (std::locale::classic());
    double number = 0.0;
    in >> number;

    // Out of range the stream stores the largest double and fails; any other failure is not a number.
    if (in.fail() && std::abs (number) != std::numeric_limits<double>::max())
        return 0.0;

    // Parameter values are floats: past float's range a cast would be undefined.
    constexpr double largest = std::numeric_limits<float>::max();
    // "1e39" fits a double but not a float, so it comes back as the largest float, about 3.4e38.
    return juce::jlimit (-largest, largest, number);
}

FlexyParameter::~FlexyParameter() = default;

float FlexyParameter::getValue() const
{
    return range.convertTo0to1 (range.snapToLegalValue (get()));
}

void FlexyParameter::setValue (float newValue)
{
    // A NaN from a host or a damaged project would otherwise stay in the value and reach the
    // network; it counts as 0 like any other text that is not a number.
    if (std::isnan (newValue))
        newValue = 0.0f;

    // NaN has to be gone by now, as jlimit would let it through. In a 0 to 10 range with steps of
    // 0.01, 0.33333 becomes 3.3333 and is stored as 3.33.
    const auto v = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)));
    value.store (v, std::memory_order_relaxed);
    // Runs after the store, on the caller's thread, even if the value is the same as before.
    valueChanged (v);
}

float FlexyParameter::getDefaultValue() const
{
    return range.convertTo0to1 (range.snapToLegalValue (defaultValue));
}

juce::String FlexyParameter::getName (int maximumStringLength) const
{
    return maximumStringLength > 0 ? displayName.substring (0, maximumStringLength) : juce::String();
}

int FlexyParameter::getNumSteps() const
{
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String FlexyParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const auto v = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue)));
    return stringFromValueFunction (v, maximumStringLength);
}

float FlexyParameter::getValueForText (const juce::String& text) const
{
    // Text beyond the range ends up at its nearest limit, because snapping also clamps.
    return range.convertTo0to1 (range.snapToLegalValue (valueFromStringFunction (text)));
}

bool FlexyParameter::isAutomatable() const
{
    return automatable;
}

const juce::NormalisableRange<float>& FlexyParameter::getNormalisableRange() const
{
    return range;
}

void FlexyParameter::valueChanged (float) {}

FlexyParameter* FlexyParameter::find (juce::AudioProcessorValueTreeState& parameters, const juce::String& identifier)
{
    // Null when the identifier is unknown or belongs to another parameter type.
    return dynamic_cast<FlexyParameter*> (parameters.getParameter (identifier));
}

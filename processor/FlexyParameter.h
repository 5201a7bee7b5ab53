#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// A continuous parameter with a linear range whose reported name can be replaced after
// construction. The value lives in an atomic in the parameter's own units, so the audio thread
// reads it with one load (get()).
class FlexyParameter : public juce::RangedAudioParameter
{
public:
    using StringFromValue = std::function<juce::String (float value, int maximumLength)>;
    using ValueFromString = std::function<float (const juce::String& text)>;

    // Linear range from minimum to maximum in steps of 0.01, text with two decimals.
    FlexyParameter (const juce::String& identifier, const juce::String& name, float minimum, float maximum, float defaultValue);

    FlexyParameter (const juce::String& identifier, const juce::String& name, juce::NormalisableRange<float> range,
                    float defaultValue, const juce::String& label, Category category, StringFromValue stringFromValue,
                    ValueFromString valueFromString);

    ~FlexyParameter() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // The current value in the parameter's own units.
    float get() const noexcept { return value.load (std::memory_order_relaxed); }

    // The number at the start of the text, as JUCE's own reading gives it (leading spaces skipped,
    // anything after the number ignored, 0 for text that is not a number), but limited to float's
    // range, with no int overflow inside the parser on a long exponent, and with no dependence on
    // the C locale.
    static double numberFromText (const juce::String& text);

    // The parameter with this identifier in the tree, or null.
    static FlexyParameter* find (juce::AudioProcessorValueTreeState& parameters, const juce::String& identifier);

    juce::NormalisableRange<float> range;
    juce::String displayName; // what hosts are told the parameter is called
    bool automatable = true;

protected:
    virtual void valueChanged (float newValue);

private:
    std::atomic<float> value;
    const float defaultValue;
    StringFromValue stringFromValueFunction;
    ValueFromString valueFromStringFunction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlexyParameter)
};

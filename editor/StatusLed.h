#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pedal's status LED: a red lens in a chrome bezel, glowing while the pedal is on.
class StatusLed : public juce::Component
{
public:
    StatusLed();

    void setLit (bool shouldBeLit);
    bool isLit() const noexcept { return lit; }

    void paint (juce::Graphics& g) override;

    // The bezel's diameter as a part of the component's smaller side; the rest is room for the glow.
    static constexpr float bezelProportion = 0.5f;

private:
    bool lit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLed)
};

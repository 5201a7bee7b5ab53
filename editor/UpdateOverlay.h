#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A dimmed strip with a link announcing a newer version. The strip swallows clicks outside the
// link so that the controls beneath it do not receive them.
class UpdateOverlay : public juce::Component
{
public:
    UpdateOverlay();
    ~UpdateOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::HyperlinkButton link;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateOverlay)
};

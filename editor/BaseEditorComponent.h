#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

class DirtHornAudioProcessor;

// What every face of the editor needs: the processor, its parameter tree and the size factor
// that turns layout units into pixels.
class BaseEditorComponent : public juce::Component
{
public:
    BaseEditorComponent (DirtHornAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, float scale);

    juce::AudioProcessorValueTreeState& parameters;
    DirtHornAudioProcessor& processor;
    const float scale;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseEditorComponent)
};

/*
 * Keeps references to the processor and parameter tree, so both must outlive the component.
 */
#include "editor/BaseEditorComponent.h"

BaseEditorComponent::BaseEditorComponent (DirtHornAudioProcessor& processorToUse,
                                          juce::AudioProcessorValueTreeState& parametersToUse, float scaleToUse)
    : parameters (parametersToUse), processor (processorToUse), scale (scaleToUse)
{
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a built plug-in bundle through JUCE's own VST3 hosting, the way a host does.
class HostedPlugin
{
public:
    // Null, with a reason in `error`, when the bundle cannot be loaded.
    static std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                            juce::String& error);

    // The parameter whose reported name is `name`, or null.
    static juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

    // Sets a parameter from a value in its own units (dB, %, 0..1) through the plug-in's text parser.
    static bool setParameter (juce::AudioProcessor& processor, const juce::String& name, float value);

    // Sets an attribute on the root element of the plug-in's own saved state (inside the VST3
    // component state that the host keeps) and loads that state back: how settings that are no
    // host parameter, such as the conversion quality, reach a hosted instance.
    static bool setStateAttribute (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& value);

    // Lets messages that a hosted plug-in posts asynchronously (such as a latency change) arrive.
    static void pumpMessages (int milliseconds);
};

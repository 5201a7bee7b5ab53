#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A strip along the bottom of the app's window while no audio device is open: it says that the
// pedal cannot be heard and how to pick a device, and offers the audio settings. It follows the
// device manager, so it goes as soon as a device opens.
class AudioDeviceNotice : public juce::Component, private juce::ChangeListener, private juce::ComponentListener
{
public:
    AudioDeviceNotice (juce::Component& window, juce::AudioDeviceManager& devices, std::function<void()> openSettings);
    ~AudioDeviceNotice() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the strip says for the device manager's present state; empty while a device is open.
    static juce::String describeProblem (juce::AudioDeviceManager& devices);

    juce::String getText() const { return message.getText(); }

    static constexpr int height = 62;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void update();

    juce::Component& window;
    juce::AudioDeviceManager& devices;
    juce::Label message;
    juce::TextButton settingsButton { "Settings..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceNotice)
};

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A strip across the app's pedal while no audio device is open: it says that the pedal cannot be
// heard and how to pick a device, and offers the audio settings. It lies over the band between the
// knobs' legends and the footswitch, where the pedal has no control, so the knobs, the footswitch,
// "PEDAL OFF" and the HQ switch stay in sight and in reach; it grows with the window, text and
// all. It follows the device manager, so it goes as soon as a device opens.
class AudioDeviceNotice : public juce::Component, private juce::ChangeListener, private juce::ComponentListener
{
public:
    // `pedal` finds the pedal's window inside `window` (null: the strip goes along the bottom).
    AudioDeviceNotice (juce::Component& window, std::function<juce::Component*()> pedal, juce::AudioDeviceManager& devices,
                       std::function<void()> openSettings);
    ~AudioDeviceNotice() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the strip says for the device manager's present state; empty while a device is open.
    static juce::String describeProblem (juce::AudioDeviceManager& devices);

    juce::String getText() const { return message.getText(); }
    float getTextHeight() const { return message.getFont().getHeight(); }

    // Where the strip goes over a pedal window of the given size, in that window's coordinates.
    static juce::Rectangle<int> areaOver (juce::Rectangle<int> pedalBounds);

    // The strip's height at the pedal's standard size; everything in it scales from there.
    static constexpr int height = 62;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void update();

    juce::Component& window;
    std::function<juce::Component*()> pedal;
    juce::AudioDeviceManager& devices;
    // The button's text at the same proportion of its height at every size (the framework's stops
    // growing at 16 pixels).
    struct ButtonLook : juce::LookAndFeel_V4
    {
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override { return { buttonHeight * 0.6f }; }
    };

    juce::Label message;
    ButtonLook buttonLook;
    juce::TextButton settingsButton { "Settings..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceNotice)
};

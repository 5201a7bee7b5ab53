/*
 * Shows or hides a warning strip over the bottom of a window, depending on whether the device
 * manager has a current device. Changes from the manager and resizes of the window both end in
 * update(), which works out text, position and visibility afresh. Window and manager are held by
 * reference and must outlive the strip.
 */
#include "standalone/AudioDeviceNotice.h"

AudioDeviceNotice::AudioDeviceNotice (juce::Component& windowToCover, juce::AudioDeviceManager& devicesToWatch,
                                      std::function<void()> openSettings)
    : window (windowToCover), devices (devicesToWatch)
{
    message.setColour (juce::Label::textColourId, juce::Colour (0xFF1A1A1A));
    message.setJustificationType (juce::Justification::centredLeft);
    message.setMinimumHorizontalScale (0.7f);
    message.setFont (juce::Font (12.5f));
    addAndMakeVisible (message);

    settingsButton.onClick = std::move (openSettings);
    addAndMakeVisible (settingsButton);

    window.addComponentListener (this);
    devices.addChangeListener (this);
    // The listeners only report later changes, so the present state is taken up here.
    update();
}

AudioDeviceNotice::~AudioDeviceNotice()
{
    devices.removeChangeListener (this);
    window.removeComponentListener (this);
}

juce::String AudioDeviceNotice::describeProblem (juce::AudioDeviceManager& deviceManager)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return {};

    const auto setup = deviceManager.getAudioDeviceSetup();
    // The input's name serves only when no output is chosen.
    const auto wanted = setup.outputDeviceName.isNotEmpty() ? setup.outputDeviceName : setup.inputDeviceName;
    const auto what = wanted.isNotEmpty() ? "\"" + wanted + "\" could not be opened" : juce::String ("No audio device is open");

    return what + ": the pedal is silent. Pick a device in Options > Audio/MIDI Settings.";
}

void AudioDeviceNotice::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFF3D36B));
    g.setColour (juce::Colour (0xFF8A6A10));
    g.fillRect (getLocalBounds().removeFromTop (1));
}

void AudioDeviceNotice::resized()
{
    // In a strip 400 wide, 384 remain inside the margins: 90 for the button, 288 for the text and
    // 6 between them.
    auto area = getLocalBounds().reduced (8, 6);
    settingsButton.setBounds (area.removeFromRight (90).withSizeKeepingCentre (90, 26));
    message.setBounds (area.withTrimmedRight (6));
}

void AudioDeviceNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void AudioDeviceNotice::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // A mere move leaves the strip's place inside the window unchanged.
    if (wasResized)
        update();
}

void AudioDeviceNotice::update()
{
    const auto problem = describeProblem (devices);
    message.setText (problem, juce::dontSendNotification);
    setBounds (window.getLocalBounds().removeFromBottom (height));
    setVisible (problem.isNotEmpty());
    toFront (false);
}

/*
 * Shows a strip across the plug-in window while no audio device is open, with a message and a
 * button for the settings. Changes in the device manager and in the window's size both lead to
 * update, which works out the text, the place and the visibility afresh. Placing the strip lays
 * out its contents through resized, in proportion to its height.
 */
#include "standalone/AudioDeviceNotice.h"

#include "editor/EditorLayout.h"

namespace
{
// At the standard size: the text's height, the button's size, the margins.
constexpr float textHeight = 12.5f;
constexpr int buttonWidth = 90, buttonHeight = 26, marginX = 8, marginY = 6;
} // namespace

AudioDeviceNotice::AudioDeviceNotice (juce::Component& windowToCover, std::function<juce::Component*()> findPedal,
                                      juce::AudioDeviceManager& devicesToWatch, std::function<void()> openSettings)
    : window (windowToCover), pedal (std::move (findPedal)), devices (devicesToWatch)
{
    message.setColour (juce::Label::textColourId, juce::Colour (0xFF1A1A1A));
    message.setJustificationType (juce::Justification::centredLeft);
    message.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (message);

    settingsButton.onClick = std::move (openSettings);
    settingsButton.setLookAndFeel (&buttonLook);
    addAndMakeVisible (settingsButton);

    // The window and the device manager are held until the destructor unregisters from them, so
    // both must outlive the notice.
    window.addComponentListener (this);
    devices.addChangeListener (this);
    update();
}

AudioDeviceNotice::~AudioDeviceNotice()
{
    // The button does not own its look, so it must let go of it before the members are destroyed.
    settingsButton.setLookAndFeel (nullptr);
    devices.removeChangeListener (this);
    window.removeComponentListener (this);
}

// An empty string means that a device is open; update hides the strip on it.
juce::String AudioDeviceNotice::describeProblem (juce::AudioDeviceManager& deviceManager)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return {};

    const auto setup = deviceManager.getAudioDeviceSetup();
    // The output's name is preferred, as in "X" could not be opened; the input's serves when there
    // is none, and with neither the text names no device.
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

// The strip fills the gap between the bottom of the first readout and the top of the footswitch.
// `unit` is pixels per layout unit, taken from the height: a pedal twice windowHeight tall gives
// 2. The band is relative to the pedal's corner until the position is added.
juce::Rectangle<int> AudioDeviceNotice::areaOver (juce::Rectangle<int> pedalBounds)
{
    using namespace EditorLayout;
    const auto& legend = readouts[0];
    const auto top = legend.y + legend.height;
    const auto unit = (float) pedalBounds.getHeight() / windowHeight;
    const auto band = unitsToPixels ({ 0.0f, top, windowWidth, footswitch.y - top }, unit);
    return band.withWidth ((float) pedalBounds.getWidth()).getSmallestIntegerContainer() + pedalBounds.getPosition();
}

void AudioDeviceNotice::resized()
{
    // At one and a half times the standard height the text is 18.75 high, the button 135 by 39 and
    // the margins 12 and 9.
    const auto factor = (float) getHeight() / height;
    const auto scaled = [factor] (int length) { return juce::roundToInt (length * factor); };
    message.setFont (juce::Font (textHeight * factor));
    auto area = getLocalBounds().reduced (scaled (marginX), scaled (marginY));
    settingsButton.setBounds (
        area.removeFromRight (scaled (buttonWidth)).withSizeKeepingCentre (scaled (buttonWidth), scaled (buttonHeight)));
    message.setBounds (area.withTrimmedRight (scaled (marginX)));
}

void AudioDeviceNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void AudioDeviceNotice::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The bounds are relative to the window, so moving it changes nothing here.
    if (wasResized)
        update();
}

void AudioDeviceNotice::update()
{
    const auto problem = describeProblem (devices);
    message.setText (problem, juce::dontSendNotification);
    // The pedal is looked up each time, as it may be absent or outside this window; the strip then
    // takes the window's bottom edge. Its bounds are converted because it may be nested deeper.
    if (auto* shown = pedal(); shown != nullptr && window.isParentOf (shown))
        setBounds (areaOver (window.getLocalArea (shown, shown->getLocalBounds())));
    else
        setBounds (window.getLocalBounds().removeFromBottom (height));
    setVisible (problem.isNotEmpty());
    // Keeps the strip above its siblings without taking the keyboard focus.
    toFront (false);
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/AudioDeviceNotice.h"

// The standalone app: the framework's plug-in window, which says when no audio device could be
// opened, and settings written as they change (device, pedal, window), not only on a clean quit.
// The settings file is ~/.config/Morrask.settings on Linux, %APPDATA%\Morrask\Morrask.settings on
// Windows.
class StandaloneApp : public juce::JUCEApplication, private juce::ChangeListener, private juce::Timer
{
public:
    StandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String&) override;

    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<AudioDeviceNotice> deviceNotice;
    bool dialogWasOpen = false;
    int ticks = 0;
};

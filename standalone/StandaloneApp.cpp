/*
 * Runs the plug-in in its own window and keeps its settings file up to date. Once initialise has
 * built the window and the notice, device changes store the audio setup and a timer stores the
 * pedal's state. Both hand values to the properties, which write the file after their own delay.
 * shutdown takes things down in reverse order and saves what is still pending.
 */
#include "standalone/StandaloneApp.h"

namespace
{
// How often the pedal's state is compared with the saved one; the settings file is written a
// second after a change.
constexpr int stateCheckMilliseconds = 1000;
// Comes on top of the check interval: a change made just after a check reaches the file about two
// seconds later.
constexpr int saveDelayMilliseconds = 1000;
} // namespace

StandaloneApp::StandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    options.millisecondsBeforeSaving = saveDelayMilliseconds;
    appProperties.setStorageParameters (options);
}

const juce::String StandaloneApp::getApplicationName()
{
    return JucePlugin_Name;
}
const juce::String StandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}
bool StandaloneApp::moreThanOneInstanceAllowed()
{
    return true;
}
void StandaloneApp::anotherInstanceStarted (const juce::String&) {}

void StandaloneApp::initialise (const juce::String&)
{
    // The false leaves the settings owned by appProperties, which must therefore outlive the
    // window.
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                 juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                                                     juce::ResizableWindow::backgroundColourId),
                                                                 appProperties.getUserSettings(), false);

    auto* holder = mainWindow->getPluginHolder();
    deviceNotice = std::make_unique<AudioDeviceNotice> (*mainWindow, holder->deviceManager,
                                                        [holder] { holder->showAudioSettingsDialog(); });
    // Naming the base class sidesteps ResizableWindow's own version, which asserts in debug
    // builds. Unlike addAndMakeVisible, this call keeps the visibility the notice has already set
    // for itself.
    mainWindow->juce::Component::addChildComponent (*deviceNotice);

    holder->deviceManager.addChangeListener (this);
    startTimer (stateCheckMilliseconds);

    mainWindow->setVisible (true);
}

void StandaloneApp::shutdown()
{
    stopTimer();

    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->deviceManager.removeChangeListener (this);

    // The notice unregisters from the window and its device manager while being destroyed, so it
    // must go first.
    deviceNotice = nullptr;
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();

    // Cancelled dialogs need the message loop to close, so quitting is tried again after 100 ms
    // until none is left.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

void StandaloneApp::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A device opened, closed or changed in the settings dialog.
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->saveAudioDeviceState();
}

void StandaloneApp::timerCallback()
{
    // The properties only count as changed when the state differs from the one stored.
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();
}

juce::JUCEApplicationBase* juce_CreateApplication();
// The framework's start-up code calls this and takes ownership of the app.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}

#include "standalone/StandaloneApp.h"

#include "standalone/DisplayCheck.h"

#include <iostream>

namespace
{
// How often the app looks for a closed dialog; every tenth look it compares the pedal's state
// with the saved one. The settings file is written a second after a change.
constexpr int tickMilliseconds = 100;
constexpr int ticksPerStateCheck = 10;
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
    options.millisecondsBeforeSaving = saveDelayMilliseconds;
#if JUCE_WINDOWS
    // %APPDATA%\Morrask\Morrask.settings. Earlier versions gave Windows the Linux folder below,
    // which it took literally, as %APPDATA%\~\.config: a file left there is moved here, once.
    options.folderName = getApplicationName();
    const auto settings = options.getDefaultFile();
    const auto misplacedFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("~");
    const auto misplaced = misplacedFolder.getChildFile (".config").getChildFile (settings.getFileName());
    if (misplaced.existsAsFile() && ! settings.exists() && settings.getParentDirectory().createDirectory()
        && misplaced.moveFileTo (settings))
    {
        // Only empty folders go.
        misplaced.getParentDirectory().deleteFile();
        misplacedFolder.deleteFile();
    }
#else
    options.folderName = "~/.config";
#endif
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
    // Before any window, and before the audio devices (whose own messages would bury this one).
    if (const auto problem = DisplayCheck::problem(); problem.isNotEmpty())
    {
        std::cerr << "morrask: " << problem << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                 juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                                                     juce::ResizableWindow::backgroundColourId),
                                                                 appProperties.getUserSettings(), false);

    auto* holder = mainWindow->getPluginHolder();
    deviceNotice = std::make_unique<AudioDeviceNotice> (
        *mainWindow, [holder]() -> juce::Component* { return holder->processor->getActiveEditor(); }, holder->deviceManager,
        [holder] { holder->showAudioSettingsDialog(); });
    mainWindow->juce::Component::addChildComponent (*deviceNotice);

    holder->deviceManager.addChangeListener (this);
    startTimer (tickMilliseconds);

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
    if (mainWindow == nullptr)
        return;

    // Once a dialog (the audio settings) has closed, redraw what it covered: without a compositor
    // nothing else asks the pedal's window to, until the mouse moves over it.
    const auto dialogOpen = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
    if (dialogWasOpen && ! dialogOpen)
        mainWindow->repaint();
    dialogWasOpen = dialogOpen;

    // The properties only count as changed when the state differs from the one stored.
    if (++ticks % ticksPerStateCheck == 0)
        mainWindow->getPluginHolder()->savePluginState();
}

juce::JUCEApplicationBase* juce_CreateApplication();
// The framework's start-up code calls this and takes ownership of the app.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}

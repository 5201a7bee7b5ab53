#include "editor/DirtHornAudioProcessorEditor.h"

#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"
#include "editor/EditorFonts.h"
#include "editor/EditorLayout.h"
#include "update/UpdateCheck.h"

DirtHornAudioProcessorEditor::DirtHornAudioProcessorEditor (DirtHornAudioProcessor& processorToUse,
                                                            juce::AudioProcessorValueTreeState& parametersToUse)
    : DirtHornAudioProcessorEditor (processorToUse, parametersToUse, [] { return checkForUpdate(); })
{
}

DirtHornAudioProcessorEditor::DirtHornAudioProcessorEditor (DirtHornAudioProcessor& processorToUse,
                                                            juce::AudioProcessorValueTreeState& parametersToUse,
                                                            const std::function<int()>& updateCheck)
    : juce::AudioProcessorEditor (processorToUse),
      parameters (parametersToUse),
      scale (EditorLayout::scale),
      audioProcessor (processorToUse),
      pedalOffOverlay ("PEDAL OFF")
{
    pedalPanel = std::make_unique<DirtHornComponent> (audioProcessor, parameters, scale);
    addAndMakeVisible (*pedalPanel);
    pedalPanel->setTopLeftPosition (0, 0);

    setSize ((int) (EditorLayout::windowWidth * scale), (int) (EditorLayout::windowHeight * scale));

    topBar = std::make_unique<TopMenuComponent> (parameters, scale);
    addAndMakeVisible (*topBar);
    topBar->setSize (getWidth(), (int) (EditorLayout::topBarHeight * scale));
    topBar->setTopLeftPosition (0, 0);

    addChildComponent (updateOverlay);
    addChildComponent (pedalOffOverlay);

    qualityButton.setButtonText ("HQ");
    qualityButton.setTooltip ("High quality: the pedal runs at 88.2 kHz with band-limited rate conversion, so high notes stay clean; a few milliseconds more latency, about twice the CPU");
    qualityButton.setClickingTogglesState (true);
    qualityButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x80000000));
    qualityButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xC0000000));
    qualityButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0x80FFFFFF));
    qualityButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFFB040));
    qualityButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    qualityButton.onClick = [this]
    {
        audioProcessor.setQuality (qualityButton.getToggleState() ? DirtHornAudioProcessor::Quality::high
                                                                  : DirtHornAudioProcessor::Quality::standard);
    };
    showQuality();
    addAndMakeVisible (qualityButton);

    if (updateCheck != nullptr && updateCheck() > DirtHornAudioProcessor::pluginVersion)
    {
        updateOverlay.setVisible (true);
        startTimer (hideUpdateTimer, 10000);
    }

    startTimer (bypassPollTimer, 500);
}

DirtHornAudioProcessorEditor::~DirtHornAudioProcessorEditor()
{
    stopTimer (hideUpdateTimer);
    stopTimer (bypassPollTimer);
}

void DirtHornAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
    const auto barHeight = (float) (int) (EditorLayout::topBarHeight * scale);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xBF000000), 0.0f,
                                                       juce::Colour (0x40000000), barHeight));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), barHeight));
}

void DirtHornAudioProcessorEditor::resized()
{
    updateOverlay.setBounds (EditorLayout::pixels (EditorLayout::updateOverlay, scale));
    pedalOffOverlay.setBounds (EditorLayout::pixels (EditorLayout::pedalOffOverlay, scale));
    qualityButton.setBounds (EditorLayout::pixels (EditorLayout::qualityButton, scale));
}

void DirtHornAudioProcessorEditor::showQuality()
{
    qualityButton.setToggleState (audioProcessor.getQuality() == DirtHornAudioProcessor::Quality::high,
                                  juce::dontSendNotification);
}

void DirtHornAudioProcessorEditor::timerCallback (int timerId)
{
    if (timerId == hideUpdateTimer)
    {
        updateOverlay.setVisible (false);
        stopTimer (hideUpdateTimer);
    }
    else if (timerId == bypassPollTimer)
    {
        // Polled rather than listened to: host automation arrives on any thread, and the overlay
        // only needs to follow within half a second.
        const auto pedalOff = pedalPanel->bypassParameter != nullptr
                              && ParameterTable::isShownOff (pedalPanel->bypassParameter->get());
        if (pedalOff != pedalOffOverlay.isVisible())
            pedalOffOverlay.setVisible (pedalOff);

        // A loaded project may change the quality behind the window's back.
        showQuality();
    }
}

#include "editor/DirtHornAudioProcessorEditor.h"

#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"
#include "editor/EditorFonts.h"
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
      scale (3.0f),
      audioProcessor (processorToUse),
      pedalOffOverlay ("PEDAL OFF")
{
    pedalPanel = std::make_unique<DirtHornComponent> (audioProcessor, parameters, scale);
    addAndMakeVisible (*pedalPanel);
    pedalPanel->setTopLeftPosition (0, 0);

    setSize ((int) (110.0f * scale), (int) (120.0f * scale));

    topBar = std::make_unique<TopMenuComponent> (parameters, scale);
    addAndMakeVisible (*topBar);
    topBar->setSize (getWidth(), (int) (11.0f * scale));
    topBar->setTopLeftPosition (0, 0);

    addChildComponent (updateOverlay);
    addChildComponent (pedalOffOverlay);

    qualityButton.setButtonText ("HQ");
    qualityButton.setTooltip ("High quality: band-limited rate conversion, a few milliseconds more latency");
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
    const auto barHeight = (float) (int) (11.0f * scale);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xBF000000), 0.0f,
                                                       juce::Colour (0x40000000), barHeight));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), barHeight));
}

void DirtHornAudioProcessorEditor::resized()
{
    const auto s = scale;
    const auto w = getWidth();
    const auto h = (float) getHeight();
    updateOverlay.setBounds (0, (int) (h - 10.0f * s), w, (int) (10.0f * s));
    pedalOffOverlay.setBounds ((int) (65.0f * s), (int) (106.0f * s), (int) (42.0f * s), (int) (10.0f * s));
    qualityButton.setBounds ((int) (2.0f * s), (int) (111.0f * s), (int) (9.0f * s), (int) (7.0f * s));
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

/*
 * Builds the plug-in window out of the pedal panel, the top bar, the knob readouts, two overlays
 * and the quality button, then keeps it in step with the processor. Everything is laid out at the
 * standard size; applyZoom then puts one scaling transform on the direct children and resizes the
 * window to match, so no layout code has to know the zoom. The processor holds quality and zoom,
 * and the window reads them back: once while it is built, then on a repeating timer. User actions
 * go the other way, through the button's callback and the size menu, into the processor.
 */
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
    : juce::AudioProcessorEditor (processorToUse), parameters (parametersToUse), scale (EditorLayout::scale),
      audioProcessor (processorToUse), pedalOffOverlay ("PEDAL OFF")
{
    pedalPanel = std::make_unique<DirtHornComponent> (audioProcessor, parameters, scale);
    // Children added later are drawn over earlier ones, so the panel goes in first as the backdrop
    // and the bar, readouts and overlays follow.
    addAndMakeVisible (*pedalPanel);
    pedalPanel->setTopLeftPosition (0, 0);

    // This triggers resized(), which places the overlays and the quality button although they
    // become children only further down.
    setSize ((int) (EditorLayout::windowWidth * scale), (int) (EditorLayout::windowHeight * scale));

    topBar = std::make_unique<TopMenuComponent> (parameters, scale);
    addAndMakeVisible (*topBar);
    // getWidth() is still the standard width here. With the zoom already applied, the bar would be
    // enlarged twice, once by its size and once by its transform.
    topBar->setSize (getWidth(), (int) (EditorLayout::topBarHeight * scale));
    topBar->setTopLeftPosition (0, 0);

    const auto textHeight = EditorLayout::readoutTextHeight * scale;
    // The order must match EditorLayout::readouts, since one index picks both the knob and its
    // place. Fuzz is scaled to a percentage, 0.35 becoming 35, while Mix is already one and passes
    // through unchanged.
    const std::array<std::pair<juce::Slider*, KnobReadout::Format>, 5> knobs { {
        { &pedalPanel->knobs[0], [] (double v) { return KnobReadout::decibels (ParameterTable::volumeDecibels ((float) v)); } },
        { &pedalPanel->knobs[1], [] (double v) { return KnobReadout::percent (v * 100.0); } },
        { &topBar->preGainSlider, [] (double v) { return KnobReadout::decibels (v); } },
        { &topBar->postGainSlider, [] (double v) { return KnobReadout::decibels (v); } },
        { &topBar->mixSlider, [] (double v) { return KnobReadout::percent (v); } },
    } };

    for (size_t i = 0; i < readouts.size(); ++i)
    {
        readouts[i] = std::make_unique<KnobReadout> (*knobs[i].first, knobs[i].second, textHeight);
        addChildComponent (*readouts[i]);
        readouts[i]->setBounds (EditorLayout::pixels (EditorLayout::readouts[i], scale));
    }

    addChildComponent (updateOverlay);
    addChildComponent (pedalOffOverlay);

    // A right click on the picture, the bar or a switch (not on a knob, which it would turn) offers
    // the sizes.
    pedalPanel->addMouseListener (this, false);
    topBar->addMouseListener (this, false);
    // The listeners above are registered without nested children, so clicks on the footswitch
    // never reach mouseDown, nor do those on the quality button. Both open the menu through their
    // own callback instead.
    pedalPanel->footswitch.onSecondaryClick = qualityButton.onSecondaryClick = [this] { showZoomMenu(); };

    qualityButton.setButtonText ("HQ");
    qualityButton.setTooltip ("High quality: the pedal runs its own network at a higher rate with band-limited rate conversion, "
                              "so high notes stay clean; a few milliseconds more latency and more CPU");
    qualityButton.setClickingTogglesState (true);
    qualityButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x80000000));
    qualityButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xC0000000));
    qualityButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0x80FFFFFF));
    qualityButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFFB040));
    qualityButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    qualityButton.onClick = [this] {
        // The button has already flipped its state when this runs, so the toggle state read here
        // is the new choice.
        audioProcessor.setQuality (qualityButton.getToggleState() ? DirtHornAudioProcessor::Quality::high
                                                                  : DirtHornAudioProcessor::Quality::standard);
    };
    showQuality();
    addAndMakeVisible (qualityButton);

    // An empty function skips the check, as calling it would throw. The check runs to its end
    // before the window is finished, and an equal or lower number leaves the notice hidden.
    if (updateCheck != nullptr && updateCheck() > DirtHornAudioProcessor::pluginVersion)
    {
        updateOverlay.setVisible (true);
        startTimer (hideUpdateTimer, 10000);
    }

    // Must follow the last child added: applyZoom transforms the children present at that moment,
    // and a later one would stay at the standard size.
    applyZoom (audioProcessor.getWindowZoom());

    startTimer (bypassPollTimer, 500);
}

DirtHornAudioProcessorEditor::~DirtHornAudioProcessorEditor()
{
    stopTimer (hideUpdateTimer);
    stopTimer (bypassPollTimer);
    topBar->removeMouseListener (this);
    pedalPanel->removeMouseListener (this);
}

void DirtHornAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Filled before the transform is added, so the whole window is covered whatever its size.
    g.fillAll (juce::Colour (0xFF000000));

    // Drawn at the standard size, through the same transform as the children.
    if (zoom != WindowZoom::standard)
        g.addTransform (juce::AffineTransform::scale (WindowZoom::factor (zoom)));

    // Truncated to whole pixels just like the component sizes set in the constructor, so that the
    // gradient ends where the bar does.
    const auto width = (float) (int) (EditorLayout::windowWidth * scale);
    const auto barHeight = (float) (int) (EditorLayout::topBarHeight * scale);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xBF000000), 0.0f, juce::Colour (0x40000000), barHeight));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, width, barHeight));
}

void DirtHornAudioProcessorEditor::resized()
{
    // These bounds are independent of the window's current size, because the children's transforms
    // do the enlarging.
    updateOverlay.setBounds (EditorLayout::pixels (EditorLayout::updateOverlay, scale));
    pedalOffOverlay.setBounds (EditorLayout::pixels (EditorLayout::pedalOffOverlay, scale));
    qualityButton.setBounds (EditorLayout::pixels (EditorLayout::qualityButton, scale));
}

void DirtHornAudioProcessorEditor::showQuality()
{
    // Sent without notification: otherwise each refresh from the processor would run onClick and
    // write the quality back.
    qualityButton.setToggleState (audioProcessor.getQuality() == DirtHornAudioProcessor::Quality::high, juce::dontSendNotification);
}

void DirtHornAudioProcessorEditor::timerCallback (int timerId)
{
    if (timerId == hideUpdateTimer)
    {
        updateOverlay.setVisible (false);
        // The timer repeats until stopped, so stopping it here makes the notice a single
        // ten-second event.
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

        pedalPanel->showBypass();

        // A loaded project may change the quality and the size behind the window's back.
        showQuality();

        // After setZoom both values already agree, so this acts only on a change made elsewhere.
        if (const auto saved = audioProcessor.getWindowZoom(); saved != zoom)
            applyZoom (saved);
    }
}

void DirtHornAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showZoomMenu();
}

void DirtHornAudioProcessorEditor::showZoomMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");

    for (const auto percent : WindowZoom::choices)
        menu.addItem (juce::String (percent) + " %", true, percent == zoom,
                      [safeThis = juce::Component::SafePointer<DirtHornAudioProcessorEditor> (this), percent] {
            // The menu is asynchronous and the window may be closed while it is open; the pointer
            // is then null and the choice is dropped.
            if (safeThis != nullptr)
                safeThis->setZoom (percent);
        });

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void DirtHornAudioProcessorEditor::setZoom (int percent)
{
    const auto before = audioProcessor.getWindowZoom();
    audioProcessor.setWindowZoom (percent);
    // Reads the size back rather than using percent, so the window follows what the processor
    // kept. Picking the current size again leaves that value unchanged and the host is not told.
    applyZoom (audioProcessor.getWindowZoom());

    // The project holds the size: let the host know it has something new to save.
    if (audioProcessor.getWindowZoom() != before)
        audioProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void DirtHornAudioProcessorEditor::applyZoom (int percent)
{
    // A percentage that is not among the choices falls back to the standard size.
    zoom = WindowZoom::isChoice (percent) ? percent : WindowZoom::standard;

    // Identity at the standard size: JUCE then draws the children exactly as without a transform.
    const auto transform = juce::AffineTransform::scale (WindowZoom::factor (zoom));
    // Includes the hidden readouts and overlays, so they appear at the right scale when shown
    // later.
    for (auto* child : getChildren())
        child->setTransform (transform);

    const auto factor = WindowZoom::factor (zoom);
    // The standard size is truncated first, then the scaled one. If the standard width came to 801
    // and the factor were 1.5, the window would be 1201 wide.
    setSize ((int) ((float) (int) (EditorLayout::windowWidth * scale) * factor),
             (int) ((float) (int) (EditorLayout::windowHeight * scale) * factor));
    repaint();
}

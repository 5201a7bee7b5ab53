/*
 * Shows the pedal picture with its two knobs, footswitch and lamp, and ties them to the
 * parameters. Knob values travel through slider attachments, while the footswitch writes the
 * bypass parameter itself. The lamp is derived from that parameter by showBypass, which must be
 * called again after a change from outside. The constructor loads the pictures, connects the
 * controls and sets the size last, which lays everything out.
 */
#include "editor/DirtHornComponent.h"

#include "editor/EditorLayout.h"
#include "processor/FlexyParameter.h"
#include "processor/ParameterTable.h"

#include "BinaryData.h"

#include <future>

namespace
{
// Returns a null image if the data cannot be decoded.
juce::Image decode (const char* data, int size)
{
    // Decoded straight from the embedded bytes, not through the image cache: the sheets are large
    // and belong to this editor only.
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace

DirtHornComponent::DirtHornComponent (DirtHornAudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& parametersToUse,
                                      float scaleToUse)
    : BaseEditorComponent (processorToUse, parametersToUse, scaleToUse)
{
    // Decoding the two sheets (about 4.5 million pixels each) is most of the time it takes the
    // window to open: decode them side by side while this thread does the rest.
    auto volumeSheet = std::async (std::launch::async, [] {
        return decode (BinaryData::dirthorn_knob_sheet0_jpg, BinaryData::dirthorn_knob_sheet0_jpgSize);
    });
    auto fuzzSheet = std::async (std::launch::async, [] {
        return decode (BinaryData::dirthorn_knob_sheet1_jpg, BinaryData::dirthorn_knob_sheet1_jpgSize);
    });

    background = decode (BinaryData::dirthorn_bg1_jpg, BinaryData::dirthorn_bg1_jpgSize);

    addAndMakeVisible (footswitch);
    footswitch.addListener (this);

    // These two do go through the image cache, so another editor window can share them.
    const auto released = juce::ImageCache::getFromMemory (BinaryData::dirthorn_switch_unpressed_jpg,
                                                           BinaryData::dirthorn_switch_unpressed_jpgSize);
    const auto pressed = juce::ImageCache::getFromMemory (BinaryData::dirthorn_switch_pressed_jpg,
                                                          BinaryData::dirthorn_switch_pressed_jpgSize);
    // The released picture serves for both normal and mouse-over, the pressed one for down. The
    // leading false keeps the button from resizing itself to the picture, and the alpha threshold
    // of 0 makes its whole rectangle clickable.
    footswitch.setImages (false, true, true, released, 1.0f, juce::Colours::transparentBlack, released, 1.0f,
                          juce::Colours::transparentBlack, pressed, 1.0f, juce::Colours::transparentBlack, 0.0f);

    // get() waits for the decoding thread, so both sheets are in place before a knob can be drawn
    // with them.
    knobLookAndFeels[0].spriteSheet = volumeSheet.get();
    knobLookAndFeels[1].spriteSheet = fuzzSheet.get();

    // One index ties together the knob, its look, its attachment and its parameter, so these
    // arrays must keep the same order: 0 is volume, 1 is fuzz.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        knobLookAndFeels[i].rows = (int) EditorLayout::knobSheetRows;
        knobLookAndFeels[i].columns = (int) EditorLayout::knobSheetColumns;

        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

        const auto parameterId = ParameterTable::id (ParameterTable::pedalKnobs[i]);
        // Without its parameter a knob still appears and turns, but has no attachment to drive.
        if (parameters.getParameter (parameterId) != nullptr)
            knobAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId,
                                                                                                         knob);

        // The picture is the display: no value box, no pop-up.
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 0);
        knob.setPopupDisplayEnabled (false, false, nullptr, 0);
        addAndMakeVisible (knob);
        knob.addListener (this);
        // The slider does not own its look, which is why the destructor has to detach it.
        knob.setLookAndFeel (&knobLookAndFeels[i]);
    }

    // The assertion is active in debug builds only, so later uses still check for null.
    bypassParameter = FlexyParameter::find (parameters, ParameterTable::id (ParameterTable::bypass));
    jassert (bypassParameter != nullptr);

    addAndMakeVisible (statusLed);
    showBypass();

    setSize ((int) (EditorLayout::windowWidth * scale), (int) (EditorLayout::windowHeight * scale));
}

// A look-and-feel must not be destroyed while a component still uses it, so the knobs let go
// before the members are destroyed.
DirtHornComponent::~DirtHornComponent()
{
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
}

void DirtHornComponent::paint (juce::Graphics& g)
{
    // Keeps the picture's proportions and centres it if the component has a different shape.
    g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

void DirtHornComponent::resized()
{
    footswitch.setBounds (EditorLayout::pixels (EditorLayout::footswitch, scale));

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].setBounds (EditorLayout::pixels (EditorLayout::knobs[i], scale));

    statusLed.setBounds (EditorLayout::pixels (EditorLayout::statusLed, scale));
}

// Without a bypass parameter the lamp stays dark.
void DirtHornComponent::showBypass()
{
    statusLed.setLit (bypassParameter != nullptr && ! ParameterTable::isShownOff (bypassParameter->get()));
}

// The listener interface requires this method; the attachments already carry the values.
void DirtHornComponent::sliderValueChanged (juce::Slider*) {}

void DirtHornComponent::buttonClicked (juce::Button*)
{
    if (bypassParameter == nullptr)
        return;

    // Toggles from what is shown: a pedal shown as off gets 0, one shown as on gets 1. The host
    // call takes a normalised value, hence the conversion.
    const auto newValue = ParameterTable::isShownOff (bypassParameter->get()) ? 0.0f : 1.0f;
    bypassParameter->setValueNotifyingHost (bypassParameter->convertTo0to1 (newValue));
    // Updates the lamp at once instead of waiting for the editor's next poll.
    showBypass();
    repaint();
}

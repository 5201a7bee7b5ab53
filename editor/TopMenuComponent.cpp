/*
 * Builds the strip's logo, labels and knobs, ties the knobs to their parameters and places
 * everything from EditorLayout. The constructor passes each knob and label through a set-up
 * helper; resized then assigns the bounds. Fonts and bounds both use the scale given at
 * construction, not the component's current size, so a different scale needs a new component.
 */
#include "editor/TopMenuComponent.h"

#include "editor/EditorFonts.h"
#include "editor/EditorLayout.h"
#include "processor/ParameterTable.h"

#include "BinaryData.h"

TopMenuComponent::TopMenuComponent (juce::AudioProcessorValueTreeState& parametersToUse, float scaleToUse)
    : parameters (parametersToUse), scale (scaleToUse)
{
    // The result is null when the data can't be read as an image; resized checks for that too, and
    // the strip then works without a logo.
    logo = juce::Drawable::createFromImageData (BinaryData::logo_svg, (size_t) BinaryData::logo_svgSize);
    if (logo != nullptr)
        addAndMakeVisible (*logo);

    setUpLabel (titleLabel, "MORRASK FUZZ");
    addAndMakeVisible (titleLabel);

    setUpKnob (preGainSlider, preGainAttachment, ParameterTable::id (ParameterTable::preGain), " dB");
    setUpLabel (inLabel, "In");
    setUpKnob (postGainSlider, postGainAttachment, ParameterTable::id (ParameterTable::postGain), " dB");
    setUpLabel (outLabel, "Out");
    setUpKnob (mixSlider, mixAttachment, ParameterTable::id (ParameterTable::dryWet), "%");
    setUpLabel (mixLabel, "Mix");

    addAndMakeVisible (preGainSlider);
    addAndMakeVisible (postGainSlider);
    addAndMakeVisible (inLabel);
    addAndMakeVisible (outLabel);
    addAndMakeVisible (mixLabel);
    addAndMakeVisible (mixSlider);
}

void TopMenuComponent::setUpKnob (juce::Slider& knob, std::unique_ptr<Attachment>& attachment, const juce::String& parameterId,
                                  const juce::String& suffix)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&knobLookAndFeel);
    // The editor's readouts show the value, below the bar.
    knob.setPopupDisplayEnabled (false, false, nullptr, 0);
    knob.setTextValueSuffix (suffix);

    // The attachment gives the knob the parameter's range and value and keeps the two in step. An
    // unknown id leaves the knob visible but tied to nothing. The attachments are declared after
    // their knobs, so they are destroyed first, while the slider they listen to still exists.
    if (parameters.getParameter (parameterId) != nullptr)
        attachment = std::make_unique<Attachment> (parameters, parameterId, knob);
}

void TopMenuComponent::setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    // withHeight returns a copy, so the shared title font keeps its own height.
    label.setFont (titleFont().withHeight (EditorLayout::barTextHeight * scale));
    label.setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
}

void TopMenuComponent::paint (juce::Graphics& g)
{
    // The black runs from about 75 % opaque at the top to 25 % at the bottom edge, letting what
    // lies behind show through.
    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (0xBF000000), 0.0f, juce::Colour (0x40000000), (float) getHeight()));
    g.fillRect (getLocalBounds());
}

void TopMenuComponent::resized()
{
    using EditorLayout::pixels;

    // The drawable is placed by a transform from its own coordinates, not by bounds; stretchToFit
    // fills the rectangle even if that changes the logo's proportions.
    if (logo != nullptr)
        logo->setTransformToFit (EditorLayout::unitsToPixels (EditorLayout::logo, scale), juce::RectanglePlacement::stretchToFit);

    titleLabel.setBounds (pixels (EditorLayout::titleLabel, scale));
    inLabel.setBounds (pixels (EditorLayout::inLabel, scale));
    preGainSlider.setBounds (pixels (EditorLayout::preGainKnob, scale));
    outLabel.setBounds (pixels (EditorLayout::outLabel, scale));
    postGainSlider.setBounds (pixels (EditorLayout::postGainKnob, scale));
    mixLabel.setBounds (pixels (EditorLayout::mixLabel, scale));
    mixSlider.setBounds (pixels (EditorLayout::mixKnob, scale));
}

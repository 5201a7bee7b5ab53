#include "editor/TopMenuComponent.h"

#include "editor/EditorFonts.h"
#include "processor/ParameterTable.h"

#include "BinaryData.h"

TopMenuComponent::TopMenuComponent (juce::AudioProcessorValueTreeState& parametersToUse, float scaleToUse)
    : parameters (parametersToUse), scale (scaleToUse)
{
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

void TopMenuComponent::setUpKnob (juce::Slider& knob, std::unique_ptr<Attachment>& attachment,
                                  const juce::String& parameterId, const juce::String& suffix)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&knobLookAndFeel);
    // The pop-up lives inside the bar, so it needs no window of its own.
    knob.setPopupDisplayEnabled (true, false, this, 2000);
    knob.setTextValueSuffix (suffix);

    if (parameters.getParameter (parameterId) != nullptr)
        attachment = std::make_unique<Attachment> (parameters, parameterId, knob);
}

void TopMenuComponent::setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (titleFont().withHeight (4.5f * scale));
    label.setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
}

void TopMenuComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xBF000000), 0.0f,
                                                       juce::Colour (0x40000000), (float) getHeight()));
    g.fillRect (getLocalBounds());
}

void TopMenuComponent::resized()
{
    const auto s = (double) scale;
    const auto h = getHeight();
    const auto units = [s] (double n) { return (int) (n * s); };

    if (logo != nullptr)
        logo->setTransformToFit ({ (float) (3 * s), (float) (2 * s), (float) (7 * s), (float) (7 * s) },
                                 juce::RectanglePlacement::stretchToFit);

    titleLabel.setBounds (units (11), 0, units (65), h);
    inLabel.setBounds (units (49), 0, units (8), h);
    preGainSlider.setBounds (units (55.5), units (0.5), units (10), units (10));
    outLabel.setBounds (units (67.5), 0, units (10), h);
    postGainSlider.setBounds (units (77), units (0.5), units (10), units (10));
    mixLabel.setBounds (units (89), 0, units (16), h);
    mixSlider.setBounds (units (98.5), units (0.5), units (10), units (10));
}

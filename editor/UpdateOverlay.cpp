#include "editor/UpdateOverlay.h"

#include "editor/EditorFonts.h"
#include "editor/EditorLayout.h"

namespace
{
// The strip is drawn in the standard window's pixels; a larger window scales it as a whole.
constexpr float textHeight = EditorLayout::overlayTextHeight * EditorLayout::scale;
} // namespace

UpdateOverlay::UpdateOverlay()
    : link ("New update available on " + juce::String (MORRASK_SITE_NAME) + "!", juce::URL (MORRASK_HOME_PAGE_URL))
{
    link.setFont (titleFont().withHeight (textHeight), true, juce::Justification::centred);
    link.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xFFC8C8C8));
    addAndMakeVisible (link);
}

UpdateOverlay::~UpdateOverlay() = default;

void UpdateOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));
}

void UpdateOverlay::resized()
{
    const auto w = (double) getWidth();
    const auto h = (double) getHeight();
    link.setBounds ((int) (w * 0.1), (int) (h * 0.2), (int) (w * 0.8), (int) (h * 0.6));

    // The link draws its text at 0.7 of its height and ends it with an ellipsis when it is too
    // wide; our title typeface runs wider than the strip allows, so narrow it instead.
    auto font = titleFont().withHeight (textHeight);
    const auto naturalWidth = font.withHeight ((float) link.getHeight() * 0.7f).getStringWidthFloat (link.getButtonText());
    const auto availableWidth = (float) link.getWidth() - 4.0f;
    if (naturalWidth > availableWidth && availableWidth > 0.0f)
        font.setHorizontalScale (availableWidth / naturalWidth);
    link.setFont (font, true, juce::Justification::centred);
}

#include "editor/DirtHornAudioProcessorEditor.h"
#include "editor/EditorFonts.h"
#include "editor/HheaMetricsTypeface.h"

#include "BinaryData.h"
#include "processor/DirtHornAudioProcessor.h"
#include "processor/FlexyParameter.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <malloc.h>
#endif

#include <thread>

namespace
{
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                             bool dragged = false, int clicks = 1, int buttons = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys (buttons),
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             downPosition,
             now,
             clicks,
             dragged };
}

juce::Point<float> centreOf (juce::Component& component)
{
    return component.getLocalBounds().getCentre().toFloat();
}

void click (juce::Component& component)
{
    const auto centre = centreOf (component);
    component.mouseDown (mouseEvent (component, centre, centre));
    component.mouseUp (mouseEvent (component, centre, centre));
}

void drag (juce::Component& component, juce::Point<float> by)
{
    const auto centre = centreOf (component);
    component.mouseDown (mouseEvent (component, centre, centre));
    component.mouseDrag (mouseEvent (component, centre + by, centre, true));
    component.mouseUp (mouseEvent (component, centre + by, centre, true));
}

class EditorTest : public ::testing::Test
{
protected:
    void open (int updateResult = -1)
    {
        editor = std::make_unique<DirtHornAudioProcessorEditor> (processor, processor.parameters,
                                                                 [updateResult] { return updateResult; });
    }

    FlexyParameter& parameter (const char* id) { return TestHelpers::parameter (processor, id); }

    // A change from the host, as automation delivers it.
    void hostSets (const char* id, float value) { TestHelpers::set (processor, id, value); }

    DirtHornAudioProcessor processor;
    std::unique_ptr<DirtHornAudioProcessorEditor> editor;
};

using Bounds = juce::Rectangle<int>;
} // namespace

TEST_F (EditorTest, LayoutAtScaleThree)
{
    open (2);
    auto& pedal = *editor->pedalPanel;
    auto& bar = *editor->topBar;

    const std::pair<juce::Component*, Bounds> expected[] = {
        { editor.get(), { 0, 0, 330, 360 } },
        { &pedal, { 0, 0, 330, 360 } },
        { &bar, { 0, 0, 330, 33 } },
        { &editor->updateOverlay, { 0, 330, 330, 30 } },
        { &editor->updateOverlay.link, { 33, 6, 264, 18 } },
        { &editor->pedalOffOverlay, { 195, 318, 126, 30 } },
        { &editor->qualityButton, { 6, 333, 27, 21 } },
        { &pedal.footswitch, { 141, 228, 48, 51 } },
        { &pedal.knobs[0], { 48, 96, 72, 69 } },
        { &pedal.knobs[1], { 210, 96, 72, 69 } },
        { &bar.titleLabel, { 33, 0, 195, 33 } },
        { &bar.inLabel, { 147, 0, 24, 33 } },
        { &bar.preGainSlider, { 166, 1, 30, 30 } },
        { &bar.outLabel, { 202, 0, 30, 33 } },
        { &bar.postGainSlider, { 231, 1, 30, 30 } },
        { &bar.mixLabel, { 267, 0, 48, 33 } },
        { &bar.mixSlider, { 295, 1, 30, 30 } },
        { &pedal.statusLed, { 153, 51, 24, 24 } },
        { editor->readouts[0].get(), { 51, 148, 66, 18 } },
        { editor->readouts[1].get(), { 213, 148, 66, 18 } },
        { editor->readouts[2].get(), { 148, 36, 66, 18 } },
        { editor->readouts[3].get(), { 213, 36, 66, 18 } },
        { editor->readouts[4].get(), { 261, 36, 66, 18 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // The logo's 256-unit drawing is fitted into (9, 6, 21, 21).
    ASSERT_NE (bar.logo, nullptr);
    const auto fitted = bar.logo->getDrawableBounds().transformedBy (bar.logo->getTransform());
    EXPECT_NEAR (fitted.getX(), 9.0f, 0.01f);
    EXPECT_NEAR (fitted.getY(), 6.0f, 0.01f);
    EXPECT_NEAR (fitted.getWidth(), 21.0f, 0.01f);
    EXPECT_NEAR (fitted.getHeight(), 21.0f, 0.01f);

    // Back to front: pedal, bar, the five readouts, notice, "PEDAL OFF", the quality switch.
    ASSERT_EQ (editor->getNumChildComponents(), 10);
    EXPECT_EQ (editor->getChildComponent (0), &pedal);
    EXPECT_EQ (editor->getChildComponent (1), &bar);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (editor->getChildComponent (2 + i), editor->readouts[(size_t) i].get());
    EXPECT_EQ (editor->getChildComponent (7), &editor->updateOverlay);
    EXPECT_EQ (editor->getChildComponent (8), &editor->pedalOffOverlay);
    EXPECT_EQ (editor->getChildComponent (9), &editor->qualityButton);

    EXPECT_EQ (bar.titleLabel.getText(), "MORRASK FUZZ");
    EXPECT_FLOAT_EQ (bar.titleLabel.getFont().getHeight(), 13.5f);
    EXPECT_EQ (editor->updateOverlay.link.getButtonText(), "New update available on " MORRASK_SITE_NAME "!");
    EXPECT_EQ (editor->updateOverlay.link.getURL().toString (false), MORRASK_HOME_PAGE_URL);
}

TEST_F (EditorTest, FootswitchTogglesThePedal)
{
    open();
    auto& footswitch = editor->pedalPanel->footswitch;
    auto& bypass = parameter ("pbypass");

    const struct
    {
        float before, after;
    } clicks[] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.5f, 1.0f }, { 0.7f, 0.0f } };

    for (const auto& c : clicks)
    {
        hostSets ("pbypass", c.before);
        click (footswitch);
        EXPECT_EQ (bypass.get(), c.after) << "from " << c.before;
    }
}

TEST_F (EditorTest, OnlyAPrimaryClickFlipsASwitchAndARightClickOffersTheSizes)
{
    open();
    int menus = 0;
    for (auto* button : { (juce::Button*) &editor->pedalPanel->footswitch, (juce::Button*) &editor->qualityButton })
    {
        auto& secondary = button == &editor->qualityButton ? editor->qualityButton.onSecondaryClick
                                                           : editor->pedalPanel->footswitch.onSecondaryClick;
        ASSERT_NE (secondary, nullptr) << "a right click on the switch offers no menu";
        secondary = [&menus] { ++menus; };

        juce::Component& component = *button;
        const auto centre = centreOf (component);
        for (const auto buttons : { (int) juce::ModifierKeys::rightButtonModifier, (int) juce::ModifierKeys::middleButtonModifier,
                                    juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier })
        {
            component.mouseDown (mouseEvent (component, centre, centre, false, 1, buttons));
            component.mouseUp (mouseEvent (component, centre, centre, false, 1, buttons));
        }
    }

    EXPECT_EQ (parameter ("pbypass").get(), 0.0f);
    EXPECT_EQ (processor.getQuality(), DirtHornAudioProcessor::Quality::standard);
    EXPECT_EQ (menus, 4); // the right button, alone or with the left, on each switch

    click (editor->qualityButton);
    EXPECT_EQ (processor.getQuality(), DirtHornAudioProcessor::Quality::high);
}

TEST_F (EditorTest, FootswitchPressReleasedOutsideChangesNothing)
{
    open();
    juce::Component& footswitch = editor->pedalPanel->footswitch;
    const auto released = footswitch.createComponentSnapshot (footswitch.getLocalBounds());

    const auto centre = centreOf (footswitch);
    footswitch.mouseDown (mouseEvent (footswitch, centre, centre));
    EXPECT_EQ (editor->pedalPanel->footswitch.getState(), juce::Button::buttonDown);
    const auto held = footswitch.createComponentSnapshot (footswitch.getLocalBounds());

    const juce::Point<float> outside (-30.0f, -30.0f);
    footswitch.mouseDrag (mouseEvent (footswitch, outside, centre, true));
    footswitch.mouseUp (mouseEvent (footswitch, outside, centre, true));

    EXPECT_EQ (parameter ("pbypass").get(), 0.0f);
    EXPECT_NE (editor->pedalPanel->footswitch.getState(), juce::Button::buttonDown);

    // While held, the pressed picture is shown instead of the released one.
    int differing = 0;
    for (int y = 0; y < held.getHeight(); ++y)
        for (int x = 0; x < held.getWidth(); ++x)
            differing += held.getPixelAt (x, y) != released.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, held.getWidth() * held.getHeight() / 20);
}

TEST_F (EditorTest, PedalKnobsFollowMouseAndHost)
{
    open();
    for (int i = 0; i < 2; ++i)
    {
        const auto id = i == 0 ? "p0" : "p1";
        SCOPED_TRACE (id);
        auto& knob = editor->pedalPanel->knobs[(size_t) i];
        auto& p = parameter (id);

        drag (knob, { 20.0f, 0.0f });
        EXPECT_GT (p.get(), 0.55f);
        const auto afterRight = p.get();
        drag (knob, { 0.0f, -20.0f });
        EXPECT_GT (p.get(), afterRight);
        drag (knob, { -15.0f, 25.0f });
        EXPECT_LT (p.get(), afterRight);

        knob.mouseDoubleClick (mouseEvent (knob, centreOf (knob), centreOf (knob), false, 2));
        EXPECT_EQ (p.get(), 0.5f);

        // Host automation, here from another thread, turns the knob once the messages are handled.
        std::thread ([this, id] { hostSets (id, 0.83f); }).join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_DOUBLE_EQ (knob.getValue(), (double) 0.83f);

        // The picture is the only display: no pop-up while dragging, no visible value box.
        const auto centre = centreOf (knob);
        knob.mouseDown (mouseEvent (knob, centre, centre));
        knob.mouseDrag (mouseEvent (knob, centre + juce::Point<float> (5.0f, 0.0f), centre, true));
        EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);
        knob.mouseUp (mouseEvent (knob, centre, centre, true));
        for (auto* child : knob.getChildren())
            EXPECT_TRUE (! child->isVisible() || child->getBounds().isEmpty());
    }
}

// The readouts replace the framework's pop-up: each knob's value in its own units while it is
// hovered or turned, never brought up by the host; what the host sees stays the parameter's text.
TEST_F (EditorTest, ReadoutsShowTheKnobsValuesInTheirUnits)
{
    open();
    auto& pedal = *editor->pedalPanel;
    auto& bar = *editor->topBar;

    const struct
    {
        juce::Slider* knob;
        const char* id;
        const char* atDefault;
        float value;
        const char* text;
        const char* hostText;
    } knobs[] = { { &pedal.knobs[0], "p0", "-24.0 dB", 0.3f, "-33.6 dB", "0.30" },
                  { &pedal.knobs[1], "p1", "50 %", 0.8f, "80 %", "0.80" },
                  { &bar.preGainSlider, "pregain", "0.0 dB", -12.5f, "-12.5 dB", "-12.50" },
                  { &bar.postGainSlider, "postgain", "0.0 dB", 7.26f, "+7.3 dB", "7.26" },
                  { &bar.mixSlider, "drywet", "100 %", 33.0f, "33 %", "33.00" } };

    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        const auto& k = knobs[i];
        SCOPED_TRACE (k.id);
        auto& knob = *k.knob;
        auto& readout = *editor->readouts[i];
        const auto centre = centreOf (knob);
        EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);
        EXPECT_FALSE (readout.isVisible());

        EXPECT_EQ (readout.getText(), k.atDefault);

        // The host's changes update the text but bring up no readout of their own.
        hostSets (k.id, k.value);
        EXPECT_FALSE (readout.isVisible());
        EXPECT_EQ (readout.getText(), k.text);
        EXPECT_EQ (parameter (k.id).getCurrentValueAsText(), k.hostText);

        // Hovering shows the value; the framework's pop-up stays off.
        readout.mouseEnter (mouseEvent (knob, centre, centre));
        EXPECT_TRUE (readout.isVisible());
        EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);
        readout.mouseExit (mouseEvent (knob, centre, centre));

        // Dragging shows it and keeps it up until let go.
        knob.mouseDown (mouseEvent (knob, centre, centre));
        EXPECT_TRUE (readout.isVisible());
        EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);
        knob.mouseDrag (mouseEvent (knob, centre + juce::Point<float> (0.0f, -10.0f), centre, true));
        EXPECT_TRUE (readout.isVisible());
        EXPECT_NE (readout.getText(), k.text);
        knob.mouseUp (mouseEvent (knob, centre + juce::Point<float> (0.0f, -10.0f), centre, true));
        EXPECT_GT (parameter (k.id).get(), k.value);

        knob.mouseDoubleClick (mouseEvent (knob, centre, centre, false, 2));
        EXPECT_EQ (parameter (k.id).get(), parameter (k.id).convertFrom0to1 (parameter (k.id).getDefaultValue()));
        EXPECT_EQ (readout.getText(), k.atDefault);
    }

    // Let go and left, a readout lingers a moment, then goes.
    auto& readout = *editor->readouts[4];
    EXPECT_TRUE (readout.isVisible());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (KnobReadout::lingerMilliseconds * 2);
    EXPECT_FALSE (readout.isVisible());
}

TEST_F (EditorTest, KnobReadoutTexts)
{
    const std::pair<double, const char*> decibels[] = {
        { -48.0, "-48.0 dB" }, { -0.04, "0.0 dB" }, { 0.0, "0.0 dB" }, { 0.06, "+0.1 dB" }, { 48.0, "+48.0 dB" }
    };
    for (const auto& [value, text] : decibels)
        EXPECT_EQ (KnobReadout::decibels (value), text) << value;

    const std::pair<double, const char*> percents[] = { { 0.0, "0 %" }, { 49.5, "50 %" }, { 100.0, "100 %" } };
    for (const auto& [value, text] : percents)
        EXPECT_EQ (KnobReadout::percent (value), text) << value;
}

TEST_F (EditorTest, StatusLedFollowsThePedal)
{
    open();
    auto& pedal = *editor->pedalPanel;
    EXPECT_TRUE (pedal.statusLed.isLit());

    // The footswitch switches it at once, the host within a poll.
    click (pedal.footswitch);
    EXPECT_FALSE (pedal.statusLed.isLit());
    hostSets ("pbypass", 0.0f);
    editor->timerCallback (3);
    EXPECT_TRUE (pedal.statusLed.isLit());
    hostSets ("pbypass", 0.5f); // silent, yet shown on, as "PEDAL OFF" does
    editor->timerCallback (3);
    EXPECT_TRUE (pedal.statusLed.isLit());
    hostSets ("pbypass", 0.51f);
    editor->timerCallback (3);
    EXPECT_FALSE (pedal.statusLed.isLit());

    // A new window starts with the state as it is.
    open();
    EXPECT_FALSE (editor->pedalPanel->statusLed.isLit());
}

TEST_F (EditorTest, PedalOffFollowsTheBypassParameter)
{
    open();
    auto& overlay = editor->pedalOffOverlay;
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (editor->isTimerRunning (3));
    EXPECT_EQ (editor->getTimerInterval (3), 500);

    const struct
    {
        float bypass;
        bool shown;
    } steps[] = { { 1.0f, true }, { 0.0f, false }, { 0.5f, false }, { 0.51f, true }, { 0.5f, false } };

    for (const auto& step : steps)
    {
        hostSets ("pbypass", step.bypass);
        editor->timerCallback (3);
        EXPECT_EQ (overlay.isVisible(), step.shown) << "pbypass " << step.bypass;
    }

    // The footswitch goes the same way.
    click (editor->pedalPanel->footswitch);
    editor->timerCallback (3);
    EXPECT_TRUE (overlay.isVisible());
}

TEST_F (EditorTest, QualitySwitchSetsTheProcessorAndFollowsLoadedProjects)
{
    using Quality = DirtHornAudioProcessor::Quality;
    open();
    auto& button = editor->qualityButton;
    EXPECT_FALSE (button.getToggleState());

    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (processor.getQuality(), Quality::high);
    EXPECT_TRUE (button.getToggleState());

    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (processor.getQuality(), Quality::standard);

    // A project loaded behind the window's back shows within the poll.
    processor.setQuality (Quality::high);
    editor->timerCallback (3);
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (EditorTest, UpdateNoticeOnlyForANewerVersion)
{
    for (const int result : { -1, 0, 1 })
    {
        open (result);
        EXPECT_FALSE (editor->updateOverlay.isVisible()) << result;
        EXPECT_FALSE (editor->isTimerRunning (2)) << result;
    }

    open (2);
    EXPECT_TRUE (editor->updateOverlay.isVisible());
    EXPECT_TRUE (editor->isTimerRunning (2));
    EXPECT_EQ (editor->getTimerInterval (2), 10000);
    EXPECT_EQ (editor->updateOverlay.getBounds(), Bounds (0, 330, 330, 30));

    editor->timerCallback (2);
    EXPECT_FALSE (editor->updateOverlay.isVisible());
    EXPECT_FALSE (editor->isTimerRunning (2));
    EXPECT_TRUE (editor->isTimerRunning (3));

    // It does not come back while the window stays open.
    editor->timerCallback (3);
    EXPECT_FALSE (editor->updateOverlay.isVisible());
}

// Text is as tall on every platform: a capital H at a font height of 100 stands as many pixels
// as the font file's cap height says when 100 spans its hhea ascender to descender (FreeType's
// measure, and so Linux's; JUCE's Windows typefaces measured a fifth smaller before).
TEST (EditorFonts, CapitalsStandAtTheFilesCapHeight)
{
    const struct
    {
        const juce::Font& font;
        const char* data;
        int size;
    } cases[] = { { titleFont(), BinaryData::OxaniumBold_ttf, BinaryData::OxaniumBold_ttfSize },
                  { overlayFont(), BinaryData::MichromaRegular_ttf, BinaryData::MichromaRegular_ttfSize } };

    for (const auto& c : cases)
    {
        HheaMetricsTypeface::Metrics metrics;
        ASSERT_TRUE (HheaMetricsTypeface::readMetrics (c.data, (size_t) c.size, metrics));
        ASSERT_GT (metrics.capHeight, 0);
        const auto span = (float) (metrics.hheaAscender - metrics.hheaDescender);

        const auto font = c.font.withHeight (100.0f);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        EXPECT_NEAR (outline.getBounds().getHeight(), 100.0f * (float) metrics.capHeight / span, 1.0f);
        EXPECT_NEAR (outline.getBounds().getBottom(), 0.0f, 0.5f);
        EXPECT_NEAR (font.getAscent(), 100.0f * (float) metrics.hheaAscender / span, 0.5f);
    }
}

TEST_F (EditorTest, FontsAreSharedAcrossEditors)
{
    open();
    DirtHornAudioProcessor otherProcessor;
    DirtHornAudioProcessorEditor other (otherProcessor, otherProcessor.parameters, [] { return 2; });

    EXPECT_EQ (&titleFont(), &titleFont());
    EXPECT_EQ (&overlayFont(), &overlayFont());
    const auto shared = titleFont().getTypefacePtr();
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (editor->topBar->titleLabel.getFont().getTypefacePtr(), shared);
    EXPECT_EQ (other.topBar->mixLabel.getFont().getTypefacePtr(), shared);
    EXPECT_NE (overlayFont().getTypefacePtr(), shared);
}

namespace
{
// Bytes the allocator has handed out and not had back, over all its arenas. (The resident size
// would also count memory that freed blocks leave cached in the decoding threads' arenas.)
size_t allocatedBytes()
{
#ifdef _WIN32
    // The busy blocks of all the process's heaps (the C runtime's among them).
    HANDLE heaps[256];
    const auto count = std::min<DWORD> (GetProcessHeaps (256, heaps), 256);
    size_t total = 0;
    for (DWORD i = 0; i < count; ++i)
    {
        HeapLock (heaps[i]);
        PROCESS_HEAP_ENTRY entry {};
        while (HeapWalk (heaps[i], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                total += entry.cbData;
        HeapUnlock (heaps[i]);
    }
    return total;
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
} // namespace

TEST_F (EditorTest, OpeningAndClosingFiftyTimesLeaksNothing)
{
    // Each editor decodes two sheets of about 13 MB each and a 2.5 MB picture: leaking any of an
    // editor's images, components or attachments adds up over fifty windows. (Under the address
    // sanitizer the allocator's counts are not kept; LeakSanitizer checks the same loop there.)
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> warmUp (processor.createEditor());
    }
    const auto before = allocatedBytes();

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        ASSERT_NE (dynamic_cast<DirtHornAudioProcessorEditor*> (window.get()), nullptr);
        window->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    const auto after = allocatedBytes();
    const auto grown = after > before ? after - before : 0;
    EXPECT_LT (grown, (size_t) 4 << 20) << "grew by " << grown / 1024 << " KiB";
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}

// The window at 100, 150 and 200 %: the size the host is told, the same face drawn through a
// transform, and the choice kept by the processor, so that the window reopens and the project
// loads at it. At 100 % the window is today's, pixel for pixel, but for the new LED.
TEST_F (EditorTest, WindowScalesAndKeepsItsSize)
{
    hostSets ("p0", 0.3f);
    hostSets ("p1", 0.8f);
    open();
    EXPECT_EQ (editor->getZoom(), 100);

    const auto reference = juce::ImageFileFormat::loadFrom (juce::File (MORRASK_FIXTURES_DIR "/editor_100_pedal_on.png"));
    ASSERT_TRUE (reference.isValid());
    const auto led = editor->pedalPanel->statusLed.getBoundsInParent();
    const auto at100 = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (at100.getBounds(), reference.getBounds());
    int differing = 0, differingOutsideLed = 0;
    for (int y = 0; y < at100.getHeight(); ++y)
        for (int x = 0; x < at100.getWidth(); ++x)
            if (at100.getPixelAt (x, y) != reference.getPixelAt (x, y))
                ++(led.contains (x, y) ? differing : differingOutsideLed);
#ifdef _WIN32
    // The reference is Linux's; Windows rasterises the text its own way (a few hundred pixels
    // along the glyphs' edges), the pictures and the layout are the same.
    EXPECT_LT (differingOutsideLed, 2000);
#else
    EXPECT_EQ (differingOutsideLed, 0);
#endif
    EXPECT_GT (differing, 50);

    const juce::Rectangle<int> volumeKnob { 48, 96, 72, 69 };
    for (const auto percent : { 150, 200, 100 })
    {
        SCOPED_TRACE (percent);
        editor->setZoom (percent);
        const auto factor = percent / 100.0f;
        EXPECT_EQ (editor->getZoom(), percent);
        EXPECT_EQ (processor.getWindowZoom(), percent);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 330, 360) * factor);

        // Children keep their standard bounds and appear scaled in the window.
        auto& knob = editor->pedalPanel->knobs[0];
        EXPECT_EQ (knob.getBounds(), volumeKnob);
        EXPECT_EQ (editor->getLocalArea (&knob, knob.getLocalBounds()),
                   volumeKnob.toFloat().transformedBy (juce::AffineTransform::scale (factor)).toNearestInt());

        // Reopened, the window comes back at the same size.
        open();
        EXPECT_EQ (editor->getZoom(), percent);
        EXPECT_EQ (editor->getWidth(), (int) (330 * factor));
    }

    // A project loaded while the window is open resizes it within a poll.
    DirtHornAudioProcessor other;
    other.setWindowZoom (150);
    juce::MemoryBlock block;
    other.getStateInformation (block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    editor->timerCallback (3);
    EXPECT_EQ (editor->getZoom(), 150);
    EXPECT_EQ (editor->getHeight(), 540);

    // Sharp, not blown up: at 200 % the picture has far more fine detail (the sum of differences
    // between neighbouring pixels) than the 100 % window scaled up smoothly to the same size.
    editor->setZoom (100);
    const auto at100Again = editor->createComponentSnapshot (editor->getLocalBounds());
    editor->setZoom (200);
    const auto at200 = editor->createComponentSnapshot (editor->getLocalBounds());
    juce::Image blownUp (juce::Image::ARGB, at200.getWidth(), at200.getHeight(), true);
    {
        juce::Graphics g (blownUp);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (at100Again, juce::AffineTransform::scale (2.0f));
    }
    const auto detail = [] (const juce::Image& image) {
        double sum = 0.0;
        for (int y = 60; y < 640; ++y)
            for (int x = 60; x < 600; ++x)
                sum += std::abs (image.getPixelAt (x + 1, y).getBrightness() - image.getPixelAt (x, y).getBrightness());
        return sum;
    };
    EXPECT_GT (detail (at200), detail (blownUp) * 1.3) << detail (at200) << " " << detail (blownUp);
}

// Pictures of the window for people to look at: pedal on, pedal off, update notice shown. The
// notice is shown with the pedal on, as "PEDAL OFF" would cover part of it.
TEST_F (EditorTest, WritesSnapshots)
{
    open (2);
    auto snapshot = [this] { return editor->createComponentSnapshot (editor->getLocalBounds()); };

    hostSets ("p0", 0.3f);
    hostSets ("p1", 0.8f);
    const auto notice = snapshot();
    editor->timerCallback (2);

    // Pedal on, its LED lit, the Fuzz knob hovered: its readout shows over the legend.
    auto& fuzz = editor->pedalPanel->knobs[1];
    editor->readouts[1]->mouseEnter (mouseEvent (fuzz, centreOf (fuzz), centreOf (fuzz)));
    const auto on = snapshot();
    std::vector<std::pair<juce::String, juce::Image>> sizes;
    for (const auto percent : { 150, 200 })
    {
        editor->setZoom (percent);
        sizes.emplace_back ("editor_" + juce::String (percent) + ".png", snapshot());
    }
    editor->setZoom (100);
    editor->readouts[1]->mouseExit (mouseEvent (fuzz, centreOf (fuzz), centreOf (fuzz)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (KnobReadout::lingerMilliseconds * 2);

    // Pedal off: LED dark, "PEDAL OFF", the HQ switch lit, the In knob's readout below the bar.
    hostSets ("p0", 0.5f);
    hostSets ("p1", 0.5f);
    hostSets ("pbypass", 1.0f);
    processor.setQuality (DirtHornAudioProcessor::Quality::high);
    editor->timerCallback (3);
    auto& in = editor->topBar->preGainSlider;
    hostSets ("pregain", 6.0f);
    editor->readouts[2]->mouseEnter (mouseEvent (in, centreOf (in), centreOf (in)));
    const auto off = snapshot();

    const auto sceneWidth = on.getWidth();
    juce::Image strip (juce::Image::RGB, sceneWidth * 3, on.getHeight(), true);
    {
        juce::Graphics g (strip);
        g.drawImageAt (on, 0, 0);
        g.drawImageAt (off, sceneWidth, 0);
        g.drawImageAt (notice, sceneWidth * 2, 0);
    }

    const juce::File directory (MORRASK_SNAPSHOT_DIR);
    ASSERT_TRUE (directory.createDirectory());
    std::vector<std::pair<juce::String, const juce::Image*>> files = { { "editor_pedal_on.png", &on },
                                                                       { "editor_pedal_off.png", &off },
                                                                       { "editor_update_notice.png", &notice },
                                                                       { "editor.png", &strip } };
    for (const auto& [name, image] : sizes)
        files.emplace_back (name, &image);
    for (const auto& [name, image] : files)
    {
        const auto file = directory.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (*image, out));
    }

    // The pedal picture is drawn, not left black, and the knobs show their values' frames.
    EXPECT_NE (on.getPixelAt (165, 200), juce::Colours::black);
    const auto differingPixels = [&] (juce::Rectangle<int> area) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += on.getPixelAt (x, y) != off.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    EXPECT_GT (differingPixels (editor->pedalPanel->knobs[0].getBounds()), 100);
    EXPECT_GT (differingPixels (editor->pedalPanel->knobs[1].getBounds()), 100);
    EXPECT_GT (differingPixels (editor->pedalPanel->statusLed.getBounds()), 100); // lit, then dark
    for (const auto& [name, image] : sizes)
        EXPECT_EQ (image.getWidth(), sceneWidth * name.retainCharacters ("0123456789").getIntValue() / 100) << name;
}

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
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                             juce::Point<float> downPosition, bool dragged = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, downPosition, now, clicks, dragged };
}

juce::Point<float> centreOf (juce::Component& component) { return component.getLocalBounds().getCentre().toFloat(); }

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

    // Back to front: pedal, bar, notice, "PEDAL OFF", the quality switch.
    ASSERT_EQ (editor->getNumChildComponents(), 5);
    EXPECT_EQ (editor->getChildComponent (0), &pedal);
    EXPECT_EQ (editor->getChildComponent (1), &bar);
    EXPECT_EQ (editor->getChildComponent (2), &editor->updateOverlay);
    EXPECT_EQ (editor->getChildComponent (3), &editor->pedalOffOverlay);
    EXPECT_EQ (editor->getChildComponent (4), &editor->qualityButton);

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

TEST_F (EditorTest, TopBarKnobsPopUpTheirValueOnlyWhileDragged)
{
    open();
    auto& bar = *editor->topBar;

    const struct
    {
        juce::Slider* knob;
        const char* id;
        const char* text;
    } knobs[] = { { &bar.preGainSlider, "pregain", "0.00 dB" },
                  { &bar.postGainSlider, "postgain", "0.00 dB" },
                  { &bar.mixSlider, "drywet", "100.00%" } };

    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.id);
        auto& knob = *k.knob;
        const auto centre = centreOf (knob);

        knob.mouseEnter (mouseEvent (knob, centre, centre));
        knob.mouseMove (mouseEvent (knob, centre, centre));
        EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);

        knob.mouseDown (mouseEvent (knob, centre, centre));
        auto* popup = knob.getCurrentPopupDisplay();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getParentComponent(), &bar);
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), k.text);

        knob.mouseDrag (mouseEvent (knob, centre + juce::Point<float> (0.0f, -10.0f), centre, true));
        knob.mouseUp (mouseEvent (knob, centre + juce::Point<float> (0.0f, -10.0f), centre, true));
        const auto range = parameter (k.id).getNormalisableRange();
        EXPECT_GT (parameter (k.id).get(), range.start + (range.end - range.start) * 0.5f - 0.01f);

        knob.mouseDoubleClick (mouseEvent (knob, centre, centre, false, 2));
        EXPECT_EQ (parameter (k.id).get(), parameter (k.id).convertFrom0to1 (parameter (k.id).getDefaultValue()));
    }

    hostSets ("pregain", -12.5f);
    EXPECT_EQ (bar.preGainSlider.getTextFromValue (bar.preGainSlider.getValue()), "-12.50 dB");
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
    const auto on = snapshot();
    hostSets ("p0", 0.5f);
    hostSets ("p1", 0.5f);
    hostSets ("pbypass", 1.0f);
    processor.setQuality (DirtHornAudioProcessor::Quality::high);   // the HQ switch lit
    editor->timerCallback (3);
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
    const std::pair<const char*, const juce::Image*> files[] = {
        { "editor_pedal_on.png", &on }, { "editor_pedal_off.png", &off },
        { "editor_update_notice.png", &notice }, { "editor.png", &strip } };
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
    const auto differingPixels = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += on.getPixelAt (x, y) != off.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    EXPECT_GT (differingPixels (editor->pedalPanel->knobs[0].getBounds()), 100);
    EXPECT_GT (differingPixels (editor->pedalPanel->knobs[1].getBounds()), 100);
}

#include "standalone/AudioDeviceNotice.h"

#include "editor/DirtHornAudioProcessorEditor.h"
#include "processor/DirtHornAudioProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

// The app's notice while no audio device is open, over the pedal as the app shows it (below a
// title bar) at each of the window's sizes: the footswitch, "PEDAL OFF" and the HQ switch stay
// uncovered, pixel for pixel, and the text grows with the window. The pictures land beside the
// editor's snapshots.
TEST (AudioDeviceNotice, LeavesThePedalsSwitchesInSightAtEverySize)
{
    DirtHornAudioProcessor processor;
    TestHelpers::set (processor, "pbypass", 1.0f);
    DirtHornAudioProcessorEditor editor (processor, processor.parameters, [] { return -1; });
    editor.timerCallback (DirtHornAudioProcessorEditor::bypassPollTimer);
    ASSERT_TRUE (editor.pedalOffOverlay.isVisible());

    constexpr int titleBar = 30;
    juce::Component window;
    window.addAndMakeVisible (editor);
    editor.setTopLeftPosition (0, titleBar);
    juce::AudioDeviceManager noDevice;
    AudioDeviceNotice notice (
        window, [&editor]() -> juce::Component* { return &editor; }, noDevice, [] {});
    window.addChildComponent (notice);

    const juce::File directory (MORRASK_SNAPSHOT_DIR);
    ASSERT_TRUE (directory.createDirectory());
    for (const auto percent : { 100, 150, 200 })
    {
        SCOPED_TRACE (percent);
        const auto factor = percent / 100.0f;
        editor.setZoom (percent);
        notice.setVisible (false);
        // The window's resize places the strip and shows it.
        window.setSize (editor.getWidth(), editor.getBottom());
        ASSERT_TRUE (notice.isVisible());
        const auto with = window.createComponentSnapshot (window.getLocalBounds());
        notice.setVisible (false);
        const auto without = window.createComponentSnapshot (window.getLocalBounds());

        EXPECT_TRUE (editor.getBounds().contains (notice.getBounds())) << notice.getBounds().toString();
        EXPECT_NEAR (notice.getHeight(), AudioDeviceNotice::height * factor, 2);
        EXPECT_NEAR (notice.getTextHeight(), 12.5f * factor, 0.5f);

        juce::Component* const controls[] = { &editor.pedalPanel->footswitch, &editor.pedalOffOverlay, &editor.qualityButton,
                                              &editor.pedalPanel->knobs[0], &editor.pedalPanel->knobs[1] };
        for (auto* control : controls)
        {
            const auto area = window.getLocalArea (control, control->getLocalBounds());
            EXPECT_FALSE (area.intersects (notice.getBounds())) << area.toString() << " under " << notice.getBounds().toString();
            int changed = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    changed += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (changed, 0) << area.toString();
        }

        const auto file = directory.getChildFile ("device_notice_" + juce::String (percent) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (with, out));
    }
}

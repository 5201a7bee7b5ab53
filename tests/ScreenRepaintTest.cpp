// Windows only: what the screen shows of the plug-in window, read back from the display rather
// than drawn anew, so that a window that stopped redrawing (its first frame left on screen while
// its controls go on working) shows as such.

#include "editor/DirtHornAudioProcessorEditor.h"
#include "processor/DirtHornAudioProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <set>
#include <vector>

namespace
{
// The screen's pixels over `area` (in physical pixels), as 0xAARRGGBB values.
std::vector<uint32_t> screenPixels (juce::Rectangle<int> area)
{
    std::vector<uint32_t> pixels ((size_t) (area.getWidth() * area.getHeight()));
    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    HBITMAP bitmap = CreateCompatibleBitmap (screen, area.getWidth(), area.getHeight());
    auto* previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY);
    SelectObject (memory, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits (memory, bitmap, 0, (UINT) area.getHeight(), pixels.data(), &info, DIB_RGB_COLORS);

    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return pixels;
}
} // namespace

size_t changedPixels (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        changed += a[i] != b[i] ? 1 : 0;
    return changed;
}

// A knob turned by the host after the window has been on screen for a while is seen turning there.
TEST (EditorOnScreen, ShowsAKnobTurnedAfterItsFirstFrame)
{
    DirtHornAudioProcessor processor;
    TestHelpers::set (processor, "p1", 0.0f);
    DirtHornAudioProcessorEditor editor (processor, processor.parameters, [] { return -1; });
    editor.setTopLeftPosition (60, 60);
    editor.addToDesktop (0);
    editor.setVisible (true);
    const struct OffTheDesktop
    {
        juce::Component& c;
        ~OffTheDesktop() { c.removeFromDesktop(); }
    } offTheDesktop { editor };

    // The first frame, once the display shows it (a new display takes a moment), and then a while.
    auto& knob = editor.pedalPanel->knobs[1];
    const auto area = juce::Desktop::getInstance().getDisplays().logicalToPhysical (knob.getScreenBounds());
    std::vector<uint32_t> before;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        before = screenPixels (area);
        if (std::set<uint32_t> (before.begin(), before.end()).size() > 50)
            break;
    }
    ASSERT_GT (std::set<uint32_t> (before.begin(), before.end()).size(), 50u) << "the screen never showed the knob";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    before = screenPixels (area);

    TestHelpers::set (processor, "p1", 1.0f);
    size_t changed = 0;
    for (int attempt = 0; attempt < 30 && changed <= before.size() / 20; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        changed = changedPixels (before, screenPixels (area));
    }
    EXPECT_GT (changed, before.size() / 20) << changed << " of " << before.size() << " pixels changed on screen";
}

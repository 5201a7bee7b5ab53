// The LV2 window as a host sees it: embedded in an X11 window of the host's, reaching the plug-in
// through instance access, its knobs and the host's ports following each other, its size told to
// the host. The host here is this test, with the features it offers as a table. As in a host, JUCE
// lives only as long as the plug-in's instances: this program has no JUCE of its own around it.

#include "editor/DirtHornAudioProcessorEditor.h"
#include "editor/DirtHornComponent.h"
#include "editor/TopMenuComponent.h"
#include "processor/DirtHornAudioProcessor.h"
#include "processor/Lv2Plugin.h"
#include "processor/Lv2PluginUi.h"
#include "tests/lv2/UridMap.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What the UI told the host, in order.
struct HostLog
{
    struct Write
    {
        std::uint32_t port;
        float value;
    };
    std::vector<Write> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> order; // "touch on", "write", "touch off"
};

class Lv2Ui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "needs an X display";

        // JUCE looks up the window manager's atoms without creating them; a bare server (Xvfb with
        // no window manager) has none until someone does.
        for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, atom, False);

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 700, 800, 0, 0, 0);
        XMapWindow (display, parent);
        XFlush (display);

        const LV2_Feature* pluginFeatures[] { &mapFeature, nullptr };
        plugin = Lv2Plugin::create (48000.0, pluginFeatures);
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override
    {
        ui.reset();
        plugin.reset();
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    // The UI with every feature a full host offers, or without the named ones.
    std::unique_ptr<Lv2PluginUi> open (const std::vector<std::string>& withheld = {})
    {
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, plugin.get() };
        parentFeature = { LV2_UI__parent, (void*) parent };
        std::vector<const LV2_Feature*> offered;
        for (const auto* f : { &mapFeature, &instanceFeature, &parentFeature, &resizeFeature, &touchFeature })
            if (std::find (withheld.begin(), withheld.end(), f->URI) == withheld.end())
                offered.push_back (f);
        offered.push_back (nullptr);

        LV2UI_Widget widget = nullptr;
        return Lv2PluginUi::create (&HostLog_write, &log, &widget, offered.data());
    }

    DirtHornAudioProcessorEditor& editor()
    {
        return *dynamic_cast<DirtHornAudioProcessorEditor*> (plugin->getProcessor().getActiveEditor());
    }

    float valueOf (ParameterTable::Index p)
    {
        auto& parameter = plugin->getParameter (p);
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    void hostSets (ParameterTable::Index p, float value)
    {
        ui->portEvent (Lv2Ports::parameterPort (p), sizeof (float), 0, &value);
    }

    // Runs the host's idle calls until the condition holds or three seconds have passed.
    bool idleUntil (const std::function<bool()>& condition)
    {
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (Lv2PluginUi::extensionData (LV2_UI__idleInterface));
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds (3); std::chrono::steady_clock::now() < end;)
        {
            idle->idle (ui.get());
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    static void HostLog_write (LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                               const void* buffer)
    {
        auto& log = *static_cast<HostLog*> (controller);
        if (size == sizeof (float) && format == 0)
            log.writes.push_back ({ port, *static_cast<const float*> (buffer) });
        log.order.push_back ("write");
    }

    UridMap urids;
    HostLog log;
    LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    LV2_Feature instanceFeature {}, parentFeature {};
    LV2UI_Resize resize { &log, [] (LV2UI_Feature_Handle h, int width, int height) {
                             static_cast<HostLog*> (h)->sizes.emplace_back (width, height);
                             return 0;
                         } };
    LV2_Feature resizeFeature { LV2_UI__resize, &resize };
    LV2UI_Touch touch { &log, [] (LV2UI_Feature_Handle h, std::uint32_t port, bool grabbed) {
                           auto& log = *static_cast<HostLog*> (h);
                           log.touches.emplace_back (port, grabbed);
                           log.order.push_back (grabbed ? "touch on" : "touch off");
                       } };
    LV2_Feature touchFeature { LV2_UI__touch, &touch };

    std::unique_ptr<Lv2Plugin> plugin;
    std::unique_ptr<Lv2PluginUi> ui;
    Display* display = nullptr;
    Window parent = 0;
};
} // namespace

// A host without instance access, or with nowhere to embed the window, gets no window.
TEST_F (Lv2Ui, HostWithoutInstanceAccessOrParentGetsNoWindow)
{
    for (const auto* missing : { LV2_INSTANCE_ACCESS_URI, LV2_UI__parent })
    {
        EXPECT_EQ (open ({ missing }), nullptr) << missing;
        EXPECT_EQ (plugin->getProcessor().getActiveEditor(), nullptr) << missing;
    }

    // Without the optional ones it still opens.
    ui = open ({ LV2_UI__resize, LV2_UI__touch });
    EXPECT_NE (ui, nullptr);
}

// A port the host moves shows on the knob at once, clamped to its range; nothing is echoed back.
TEST_F (Lv2Ui, HostPortEventsShowAtOnce)
{
    ui = open();
    ASSERT_NE (ui, nullptr);
    log.writes.clear();

    hostSets (ParameterTable::fuzz, 0.8f);
    EXPECT_FLOAT_EQ (valueOf (ParameterTable::fuzz), 0.8f);
    EXPECT_NEAR (editor().pedalPanel->knobs[1].getValue(), 0.8, 1e-6);

    hostSets (ParameterTable::preGain, 100.0f);
    EXPECT_FLOAT_EQ (valueOf (ParameterTable::preGain), 48.0f);
    EXPECT_DOUBLE_EQ (editor().topBar->preGainSlider.getValue(), 48.0);

    EXPECT_TRUE (log.writes.empty());
}

// A knob the user turns is written to its port, inside the host's touch gesture.
TEST_F (Lv2Ui, KnobMovesAreWrittenToPortsInsideATouch)
{
    ui = open();
    ASSERT_NE (ui, nullptr);
    log.writes.clear();
    log.order.clear();

    auto& volume = plugin->getParameter (ParameterTable::volume);
    volume.beginChangeGesture();
    editor().pedalPanel->knobs[0].setValue (0.3, juce::sendNotificationSync);
    volume.endChangeGesture();

    const auto port = Lv2Ports::parameterPort (ParameterTable::volume);
    ASSERT_EQ (log.writes.size(), 1u);
    EXPECT_EQ (log.writes[0].port, port);
    EXPECT_FLOAT_EQ (log.writes[0].value, 0.3f);
    EXPECT_EQ (log.order, (std::vector<std::string> { "touch on", "write", "touch off" }));
    EXPECT_EQ (log.touches, (std::vector<std::pair<std::uint32_t, bool>> { { port, true }, { port, false } }));
}

// A session loaded before the window opened may leave the host's ports behind the plug-in (one
// saved by the JUCE-wrapped LV2 has no port values): the window tells the host what was loaded.
// A port the host really moved is taken instead.
TEST_F (Lv2Ui, PortsLeftBehindByAStateLoadAreToldTheLoadedValues)
{
    auto& volume = plugin->getParameter (ParameterTable::volume);
    auto& fuzz = plugin->getParameter (ParameterTable::fuzz);
    volume.setValueNotifyingHost (0.9f);
    fuzz.setValueNotifyingHost (0.1f);

    ui = open();
    ASSERT_NE (ui, nullptr);
    log.writes.clear();

    hostSets (ParameterTable::volume, 0.5f); // the default the host started the port at
    hostSets (ParameterTable::fuzz, 0.6f); // a move of the host's own

    ASSERT_EQ (log.writes.size(), 1u);
    EXPECT_EQ (log.writes[0].port, Lv2Ports::parameterPort (ParameterTable::volume));
    EXPECT_FLOAT_EQ (log.writes[0].value, 0.9f);
    EXPECT_FLOAT_EQ (valueOf (ParameterTable::volume), 0.9f);
    EXPECT_FLOAT_EQ (valueOf (ParameterTable::fuzz), 0.6f);
}

// The window's sizes (100, 150 and 200 %) are told to the host as the window takes them.
TEST_F (Lv2Ui, WindowSizesAreToldToTheHost)
{
    ui = open();
    ASSERT_NE (ui, nullptr);
    ASSERT_FALSE (log.sizes.empty());
    EXPECT_EQ (log.sizes.back(), std::make_pair (330, 360));

    for (const auto& [percent, size] : { std::pair { 150, std::pair { 495, 540 } }, std::pair { 200, std::pair { 660, 720 } },
                                         std::pair { 100, std::pair { 330, 360 } } })
    {
        dynamic_cast<DirtHornAudioProcessor&> (plugin->getProcessor()).setWindowZoom (percent);
        EXPECT_TRUE (idleUntil ([&, s = size] { return ! log.sizes.empty() && log.sizes.back() == s; })) << percent << " %";
    }
}

// A host closes the window, then deletes the instance while JUCE's message thread is inside a
// callback (one of the processor's timers, say): the instance waits for it rather than being torn
// down under it. A second instance keeps that thread running, as in a session of several.
TEST_F (Lv2Ui, InstanceIsNotDeletedUnderARunningMessageCallback)
{
    ui = open();
    ASSERT_NE (ui, nullptr);
    ui.reset();

    std::atomic<bool> started { false }, finished { false }; // outlive the other instance's message thread
    const LV2_Feature* features[] { &mapFeature, nullptr };
    const auto other = Lv2Plugin::create (48000.0, features);
    juce::MessageManager::callAsync ([&] {
        started = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        finished = true;
    });
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
         ! started && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (started) << "the message thread runs no callbacks";

    plugin.reset();
    EXPECT_TRUE (finished);
}

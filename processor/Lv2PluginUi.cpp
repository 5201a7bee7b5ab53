// JUCE's plug-in message thread starts its X11 connection: it needs the X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "processor/Lv2PluginUi.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/core/lv2_util.h>
#include <lv2/instance-access/instance-access.h>

#include <cmath>
#include <cstring>
#include <limits>

std::unique_ptr<Lv2PluginUi> Lv2PluginUi::create (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                                  const LV2_Feature* const* features)
{
    // Instance access hands over the handle that the plug-in's instantiate returned, which is an
    // Lv2Plugin, so window and processor must share one process.
    auto* plugin = static_cast<Lv2Plugin*> (lv2_features_data (features, LV2_INSTANCE_ACCESS_URI));
    auto* parent = lv2_features_data (features, LV2_UI__parent);

    if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;

    std::unique_ptr<Lv2PluginUi> ui (
        new Lv2PluginUi (*plugin, write, controller, parent,
                         static_cast<const LV2UI_Resize*> (lv2_features_data (features, LV2_UI__resize)),
                         static_cast<const LV2UI_Touch*> (lv2_features_data (features, LV2_UI__touch))));
    // The constructor cannot return a failure, so a missing editor shows here. No listener has
    // been added in that case, and the destructor has nothing to undo.
    if (ui->editor == nullptr)
        return nullptr;

    *widget = ui->editor->getWindowHandle();
    return ui;
}

// The event loop is made first: it stops JUCE's own message thread and makes the calling thread
// the message thread, on which the editor must be created.
Lv2PluginUi::Lv2PluginUi (Lv2Plugin& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
                          const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn)
    : eventLoop (std::make_unique<juce::HostDrivenEventLoop>()), plugin (pluginIn), write (writeIn), controller (controllerIn),
      resize (resizeIn), touch (touchIn)
{
    // NaN marks a port whose value is not known yet; parameterValueChanged() skips such entries.
    hostValues.fill (std::numeric_limits<float>::quiet_NaN());

    editor.reset (plugin.getProcessor().createEditorIfNeeded());
    if (editor == nullptr)
        return;

    for (std::size_t i = 0; i < hostValues.size(); ++i)
        plugin.getParameter ((ParameterTable::Index) i).addListener (this);

    // Set before addToDesktop(), which would give a component that is not opaque a
    // semi-transparent window.
    editor->setOpaque (true);
    editor->addToDesktop (0, parent);
    editor->setVisible (true);
    editor->addComponentListener (this);
    // The editor had its size before the listener was added, so the host is told the first size by
    // hand.
    componentMovedOrResized (*editor, false, true);
}

Lv2PluginUi::~Lv2PluginUi()
{
    if (editor == nullptr)
        return;

    // The listeners go first, so that nothing calls back into this object while the editor is
    // deleted. The event loop outlives the editor.
    editor->removeComponentListener (this);
    for (std::size_t i = 0; i < hostValues.size(); ++i)
        plugin.getParameter ((ParameterTable::Index) i).removeListener (this);

    editor.reset();
}

const void* Lv2PluginUi::extensionData (const char* uri)
{
    // Static, because the host keeps the pointer after this call has returned.
    static const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle) {
        static_cast<Lv2PluginUi*> (handle)->idle();
        // Zero tells the host that the window is still open and wants further idle calls.
        return 0;
    } };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

void Lv2PluginUi::idle()
{
    eventLoop->processPendingEvents();
    // The audio thread only flags its port changes; here they reach the editor and the saved tree,
    // on the message thread.
    plugin.announcePortChanges();
}

float Lv2PluginUi::valueOf (ParameterTable::Index parameter)
{
    auto& p = plugin.getParameter (parameter);
    return p.convertFrom0to1 (p.getValue());
}

bool Lv2PluginUi::isSameValue (ParameterTable::Index parameter, float a, float b)
{
    // A value comes back from the parameter's normalised form a rounding or two away.
    const auto& e = ParameterTable::entry (parameter);
    // The tolerance scales with the range: for 0 to 10 it is 0.00001.
    return std::abs (a - b) <= 1e-6f * (e.maximum - e.minimum);
}

void Lv2PluginUi::portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    // Format 0 means a plain float; other formats and ports that are not parameters are ignored.
    if (format != 0 || size != sizeof (float) || buffer == nullptr || ! Lv2Ports::isParameterPort (port))
        return;

    const auto index = Lv2Ports::parameterAt (port);
    const auto value = *static_cast<const float*> (buffer);
    // Recorded before the parameter is set below, because that calls parameterValueChanged(),
    // which must find the value known and not write it back to the host.
    hostValues[(std::size_t) index] = value;

    const auto legal = Lv2Ports::legalValue (index, value);
    const auto current = valueOf (index);
    if (isSameValue (index, legal, current))
        return;

    // A value the plug-in already took from the port is old news: the parameter has moved since
    // (a state load), and the host is told. Any other is the host's own move, and is shown.
    if (value == plugin.lastPortValue (index))
    {
        // For example, run() took 5 from the port and a state load then set 7: an event with 5
        // gets 7 as the answer, and a later event with 7 returns above.
        tellHost (index, current);
        return;
    }

    auto& parameter = plugin.getParameter (index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (legal));
}

void Lv2PluginUi::tellHost (ParameterTable::Index parameter, float value)
{
    // Recorded before the write, so that a port event arriving during it already finds the new
    // value.
    hostValues[(std::size_t) parameter] = value;
    write (controller, Lv2Ports::parameterPort (parameter), sizeof (float), 0, &value);
}

void Lv2PluginUi::parameterValueChanged (int parameterIndex, float newValue)
{
    // Only the window's own moves: the host already knows what came through its ports.
    if (! juce::MessageManager::existsAndIsCurrentThread() || parameterIndex < 0 || parameterIndex >= (int) ParameterTable::count)
        return;

    const auto index = (ParameterTable::Index) parameterIndex;
    const auto value = plugin.getParameter (index).convertFrom0to1 (newValue);

    // The host knows a value if it matches either the last one exchanged with this window or the
    // last one run() took. This keeps announcePortChanges() from echoing port moves back.
    for (const auto known : { hostValues[(std::size_t) index], plugin.lastPortValue (index) })
        if (! std::isnan (known) && isSameValue (index, Lv2Ports::legalValue (index, known), value))
            return;

    tellHost (index, value);
}

void Lv2PluginUi::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // The start and end of a gesture let the host hold back its automation of this port while the
    // user turns the knob. Hosts without the touch feature get only the values.
    if (touch != nullptr && parameterIndex >= 0 && parameterIndex < (int) ParameterTable::count)
        touch->touch (touch->handle, Lv2Ports::parameterPort ((ParameterTable::Index) parameterIndex), gestureIsStarting);
}

void Lv2PluginUi::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The window's size menu (100, 150, 200 %) resizes the editor: the host's frame follows.
    if (wasResized && resize != nullptr)
        resize->ui_resize (resize->handle, component.getWidth(), component.getHeight());
}

#pragma once

#include "processor/Lv2Plugin.h"

#include <lv2/ui/ui.h>

#include <array>
#include <memory>

namespace juce
{
class HostDrivenEventLoop;
}

// The plug-in window as an LV2 X11 UI, embedded in the host's window. It reaches the processor
// through the host's instance access; the host's ports and the parameters follow each other: a
// port the host moves is shown at once, a knob the user turns is written to its port inside a
// touch gesture, and a port the host never moved since a state load is told the loaded value.
class Lv2PluginUi : private juce::AudioProcessorParameter::Listener, private juce::ComponentListener
{
public:
    // Null (the host then has no window for the plug-in) without instance access or a parent.
    static std::unique_ptr<Lv2PluginUi> create (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                                const LV2_Feature* const* features);
    ~Lv2PluginUi() override;

    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    static const void* extensionData (const char* uri);

private:
    Lv2PluginUi (Lv2Plugin& plugin, LV2UI_Write_Function write, LV2UI_Controller controller, void* parent,
                 const LV2UI_Resize* resize, const LV2UI_Touch* touch);

    void idle();
    void tellHost (ParameterTable::Index parameter, float value);
    float valueOf (ParameterTable::Index parameter);
    static bool isSameValue (ParameterTable::Index parameter, float a, float b);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::HostDrivenEventLoop> eventLoop; // the host's UI thread runs JUCE's messages
    Lv2Plugin& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Resize* const resize;
    const LV2UI_Touch* const touch;
    std::array<float, ParameterTable::count> hostValues; // the ports' values as last told or written
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (Lv2PluginUi)
};

// The LV2 module's two entry points: the plug-in and its window.

#include "processor/Lv2Plugin.h"
#include "processor/Lv2PluginUi.h"

#include <lv2/ui/ui.h>

namespace
{
Lv2Plugin& pluginOf (LV2_Handle handle)
{
    return *static_cast<Lv2Plugin*> (handle);
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return pluginOf (h).save (store, state);
    },
    [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return pluginOf (h).restore (retrieve, state);
},
    };

// Lambdas without captures convert to the C function pointers of LV2_Descriptor, in its field
// order: instantiate, connect_port, activate, run, deactivate, cleanup, extension_data.
const LV2_Descriptor pluginDescriptor {
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle {
        // The host owns the instance from here until it calls cleanup, which deletes it. A null
        // from create() tells the host that instantiation failed.
        return Lv2Plugin::create (rate, features).release();
    },
    [] (LV2_Handle h, uint32_t port, void* data) { pluginOf (h).connectPort (port, data); },
    [] (LV2_Handle h) { pluginOf (h).activate(); },
    [] (LV2_Handle h, uint32_t numSamples) { pluginOf (h).run (numSamples); },
    [] (LV2_Handle) {},
    [] (LV2_Handle h) { delete &pluginOf (h); },
    [] (const char* uri) -> const void* { return juce::String (uri) == LV2_STATE__interface ? &stateInterface : nullptr; },
};

// Must stay above uiDescriptor, which keeps a pointer into this string's text: constants of one
// file are initialised from top to bottom.
const juce::String uiUri = juce::String (JucePlugin_LV2URI) + Lv2Ports::uiSuffix;

const LV2UI_Descriptor uiDescriptor {
    uiUri.toRawUTF8(),
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle {
        // Ownership passes to the host as with the plug-in; create() itself fills in the widget.
        return Lv2PluginUi::create (write, controller, widget, features).release();
    },
    [] (LV2UI_Handle h) { delete static_cast<Lv2PluginUi*> (h); },
    [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<Lv2PluginUi*> (h)->portEvent (port, size, format, buffer);
    },
    Lv2PluginUi::extensionData,
    };
} // namespace

// C linkage keeps the two names unmangled, because the host looks them up by name.
extern "C"
{
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // A host counts up from index 0 until it gets null, so it finds one plug-in.
    return index == 0 ? &pluginDescriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &uiDescriptor : nullptr;
}
}

#pragma once

#include "processor/DeferredRestartHandler.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

// The edit controller as the host sees it: JUCE's own, with the host's component handler
// replaced by a DeferredRestartHandler. Every call is passed on unchanged; interfaces other than
// the controller's own are answered by JUCE's object itself.
class Vst3ControllerProxy final : public Steinberg::Vst::IEditController
{
public:
    // Takes a reference to `juceController`.
    explicit Vst3ControllerProxy (Steinberg::Vst::IEditController* juceController);

    DECLARE_FUNKNOWN_METHODS

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                                         Steinberg::Vst::String128 text) override;
    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* text,
                                                         Steinberg::Vst::ParamValue& value) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override;

private:
    ~Vst3ControllerProxy();
    void releaseHandler();

    Steinberg::Vst::IEditController* const inner;
    Steinberg::Vst::IComponentHandler* hostHandler = nullptr; // as the host gave it, not owned
    DeferredRestartHandler* handler = nullptr;
};

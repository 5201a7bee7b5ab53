#pragma once

#include <pluginterfaces/base/ipluginbase.h>

// The module's factory as hosts see it: JUCE's factory, with every edit controller it makes
// handed out behind a Vst3ControllerProxy.
class Vst3Factory final : public Steinberg::IPluginFactory3
{
public:
    // Takes over the reference the caller holds to `juceFactory`.
    explicit Vst3Factory (Steinberg::IPluginFactory* juceFactory);

    DECLARE_FUNKNOWN_METHODS

    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext (Steinberg::FUnknown* context) override;

private:
    ~Vst3Factory();
    bool isControllerClass (Steinberg::FIDString cid);

    Steinberg::IPluginFactory3* const inner;
};

#pragma once

#include "processor/HostStateCall.h"

#include <juce_events/juce_events.h>

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <mutex>

// Stands between the VST3 controller and the host's component handler. Everything passes
// straight through, except a restart asked for from inside one of the host's own state calls on
// its thread: new parameter values are the host's own doing there and are not reported, and a new
// latency reaches the host later, from the message thread. Some hosts hold a lock of their own
// around a state or preset load and take it again in restartComponent, so a restart reported
// from inside the load never returns.
class DeferredRestartHandler final : public Steinberg::Vst::IComponentHandler,
                                     public Steinberg::Vst::IComponentHandler2,
                                     private juce::AsyncUpdater
{
public:
    explicit DeferredRestartHandler (Steinberg::Vst::IComponentHandler* host);
    ~DeferredRestartHandler();

    // After this nothing more reaches the host: the controller was terminated or given another
    // handler. Waits for a restart that is being delivered.
    void detach();

    DECLARE_FUNKNOWN_METHODS

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

private:
    void handleAsyncUpdate() override;

    std::atomic<Steinberg::int32> pendingFlags { 0 };

    // Guards the host's pointers: a delivery on the message thread against detach on the host's.
    std::recursive_mutex hostLock;
    Steinberg::Vst::IComponentHandler* host = nullptr;
    Steinberg::Vst::IComponentHandler2* host2 = nullptr;
};

/*
 * Stands between the host and JUCE's edit controller: calls go through to `inner`, but the
 * component handler the host supplies is wrapped before `inner` gets it. setComponentHandler
 * installs the wrapper; terminate and the destructor drop it through releaseHandler, which clears
 * `handler` and `hostHandler` together. The two calls that load state run inside a HostStateCall.
 */
#include "processor/Vst3ControllerProxy.h"

using namespace Steinberg;

Vst3ControllerProxy::Vst3ControllerProxy (Vst::IEditController* juceController) : inner (juceController)
{
    FUNKNOWN_CTOR
    inner->addRef();
}

Vst3ControllerProxy::~Vst3ControllerProxy()
{
    releaseHandler();
    inner->release();
}

void Vst3ControllerProxy::releaseHandler()
{
    if (handler != nullptr)
    {
        // Detached as well as released, because another holder's reference may keep the object
        // alive after this one is given back.
        handler->detach();
        handler->release();
    }

    handler = nullptr;
    // Cleared too, or the same host handler set again would match in setComponentHandler and
    // return without a new wrapper.
    hostHandler = nullptr;
}

tresult PLUGIN_API Vst3ControllerProxy::queryInterface (const TUID iid, void** obj)
{
    QUERY_INTERFACE (iid, obj, FUnknown::iid, Vst::IEditController)
    QUERY_INTERFACE (iid, obj, IPluginBase::iid, Vst::IEditController)
    QUERY_INTERFACE (iid, obj, Vst::IEditController::iid, Vst::IEditController)
    return inner->queryInterface (iid, obj);
}

IMPLEMENT_REFCOUNT (Vst3ControllerProxy)

tresult PLUGIN_API Vst3ControllerProxy::initialize (FUnknown* context)
{
    return inner->initialize (context);
}

tresult PLUGIN_API Vst3ControllerProxy::terminate()
{
    const auto result = inner->terminate();
    // Goes straight to `inner`: this class's own version returns early when `hostHandler` is
    // already null.
    inner->setComponentHandler (nullptr);
    releaseHandler();
    return result;
}

tresult PLUGIN_API Vst3ControllerProxy::setComponentState (IBStream* state)
{
    // A named local lives until `inner` has returned; an unnamed temporary would end before the
    // call began.
    const HostStateCall call;
    return inner->setComponentState (state);
}

tresult PLUGIN_API Vst3ControllerProxy::setState (IBStream* state)
{
    const HostStateCall call;
    return inner->setState (state);
}

tresult PLUGIN_API Vst3ControllerProxy::getState (IBStream* state)
{
    return inner->getState (state);
}

int32 PLUGIN_API Vst3ControllerProxy::getParameterCount()
{
    return inner->getParameterCount();
}

tresult PLUGIN_API Vst3ControllerProxy::getParameterInfo (int32 index, Vst::ParameterInfo& info)
{
    return inner->getParameterInfo (index, info);
}

tresult PLUGIN_API Vst3ControllerProxy::getParamStringByValue (Vst::ParamID id, Vst::ParamValue value, Vst::String128 text)
{
    return inner->getParamStringByValue (id, value, text);
}

tresult PLUGIN_API Vst3ControllerProxy::getParamValueByString (Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value)
{
    return inner->getParamValueByString (id, text, value);
}

Vst::ParamValue PLUGIN_API Vst3ControllerProxy::normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue value)
{
    return inner->normalizedParamToPlain (id, value);
}

Vst::ParamValue PLUGIN_API Vst3ControllerProxy::plainParamToNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    return inner->plainParamToNormalized (id, value);
}

Vst::ParamValue PLUGIN_API Vst3ControllerProxy::getParamNormalized (Vst::ParamID id)
{
    return inner->getParamNormalized (id);
}

tresult PLUGIN_API Vst3ControllerProxy::setParamNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    return inner->setParamNormalized (id, value);
}

tresult PLUGIN_API Vst3ControllerProxy::setComponentHandler (Vst::IComponentHandler* newHandler)
{
    if (newHandler == hostHandler)
        return kResultTrue;

    // JUCE's controller lets go of the old handler before it is detached.
    auto* replacement = newHandler != nullptr ? new DeferredRestartHandler (newHandler) : nullptr;
    const auto result = inner->setComponentHandler (replacement);
    // Works on the old pair, so it must precede the two assignments, which it would otherwise
    // wipe. Going from host handler A to B, `inner` gets B's wrapper, A's is detached and
    // released, then B is recorded.
    releaseHandler();
    handler = replacement;
    hostHandler = newHandler;
    return result;
}

IPlugView* PLUGIN_API Vst3ControllerProxy::createView (FIDString name)
{
    return inner->createView (name);
}

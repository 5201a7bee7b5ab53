#include "processor/DeferredRestartHandler.h"

using namespace Steinberg;

DeferredRestartHandler::DeferredRestartHandler (Vst::IComponentHandler* hostHandler) : host (hostHandler)
{
    FUNKNOWN_CTOR
    host->addRef();

    if (host->queryInterface (Vst::IComponentHandler2::iid, (void**) &host2) != kResultOk)
        host2 = nullptr;
}

DeferredRestartHandler::~DeferredRestartHandler()
{
    detach();
}

void DeferredRestartHandler::detach()
{
    cancelPendingUpdate();
    const std::lock_guard<std::recursive_mutex> lock (hostLock);

    if (host2 != nullptr)
        host2->release();

    if (host != nullptr)
        host->release();

    host = nullptr;
    host2 = nullptr;
}

tresult PLUGIN_API DeferredRestartHandler::queryInterface (const TUID iid, void** obj)
{
    QUERY_INTERFACE (iid, obj, FUnknown::iid, Vst::IComponentHandler)
    QUERY_INTERFACE (iid, obj, Vst::IComponentHandler::iid, Vst::IComponentHandler)

    if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid) && host2 != nullptr)
    {
        addRef();
        *obj = static_cast<Vst::IComponentHandler2*> (this);
        return kResultOk;
    }

    // Whatever else the host offers through its handler (its run loop, say) is the host's own.
    const std::lock_guard<std::recursive_mutex> lock (hostLock);

    if (host != nullptr)
        return host->queryInterface (iid, obj);

    *obj = nullptr;
    return kNoInterface;
}

IMPLEMENT_REFCOUNT (DeferredRestartHandler)

tresult PLUGIN_API DeferredRestartHandler::beginEdit (Vst::ParamID id)
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host != nullptr ? host->beginEdit (id) : kResultFalse;
}

tresult PLUGIN_API DeferredRestartHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host != nullptr ? host->performEdit (id, value) : kResultFalse;
}

tresult PLUGIN_API DeferredRestartHandler::endEdit (Vst::ParamID id)
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host != nullptr ? host->endEdit (id) : kResultFalse;
}

tresult PLUGIN_API DeferredRestartHandler::restartComponent (int32 flags)
{
    if (HostStateCall::isActive())
    {
        // The host is loading this state itself and reads the values back when it has: only what
        // it cannot know (a new latency) is worth telling it, and only once its call has returned.
        // A restart sent for it later would reach a host that may have moved on (JUCE's own host
        // keeps a torn-down instance's context and trips over it).
        flags &= ~Vst::kParamValuesChanged;

        if (flags != 0)
        {
            pendingFlags.fetch_or (flags);
            triggerAsyncUpdate();
        }

        return kResultOk;
    }

    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host != nullptr ? host->restartComponent (flags) : kResultFalse;
}

void DeferredRestartHandler::handleAsyncUpdate()
{
    const auto flags = pendingFlags.exchange (0);
    const std::lock_guard<std::recursive_mutex> lock (hostLock);

    if (host != nullptr && flags != 0)
        host->restartComponent (flags);
}

tresult PLUGIN_API DeferredRestartHandler::setDirty (TBool state)
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host2 != nullptr ? host2->setDirty (state) : kResultFalse;
}

tresult PLUGIN_API DeferredRestartHandler::requestOpenEditor (FIDString name)
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host2 != nullptr ? host2->requestOpenEditor (name) : kResultFalse;
}

tresult PLUGIN_API DeferredRestartHandler::startGroupEdit()
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host2 != nullptr ? host2->startGroupEdit() : kResultFalse;
}

tresult PLUGIN_API DeferredRestartHandler::finishGroupEdit()
{
    const std::lock_guard<std::recursive_mutex> lock (hostLock);
    return host2 != nullptr ? host2->finishGroupEdit() : kResultFalse;
}

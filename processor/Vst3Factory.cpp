/*
 * Exports the module's entry point and a factory that passes queries about classes to JUCE's
 * factory but steps in when an edit controller is created. createInstance looks the class up with
 * isControllerClass, has JUCE make the object, and gives the host a proxy around it. Classes of
 * other categories come straight from JUCE's factory.
 */
#include "processor/Vst3Factory.h"

#include "processor/Vst3ControllerProxy.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>

using namespace Steinberg;

// JUCE's entry point, renamed for its own translation unit by the build so that this module's
// GetPluginFactory below is the one hosts find.
extern "C" IPluginFactory* PLUGIN_API MorraskJuceGetPluginFactory();

namespace
{
// Trades the caller's reference for one on the wider interface: a successful query adds a
// reference, and the release gives back the one passed in. The destructor releases what remains.
IPluginFactory3* asFactory3 (IPluginFactory* factory)
{
    IPluginFactory3* factory3 = nullptr;
    factory->queryInterface (IPluginFactory3::iid, (void**) &factory3);
    factory->release();
    return factory3;
}
} // namespace

Vst3Factory::Vst3Factory (IPluginFactory* juceFactory)
    : inner (asFactory3 (juceFactory)) { FUNKNOWN_CTOR }

      Vst3Factory::~Vst3Factory()
{
    inner->release();
}

tresult PLUGIN_API Vst3Factory::queryInterface (const TUID iid, void** obj)
{
    QUERY_INTERFACE (iid, obj, FUnknown::iid, IPluginFactory3)
    QUERY_INTERFACE (iid, obj, IPluginFactory::iid, IPluginFactory3)
    QUERY_INTERFACE (iid, obj, IPluginFactory2::iid, IPluginFactory3)
    QUERY_INTERFACE (iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    // Unlike the controller proxy, nothing is forwarded to the inner object here, so a query
    // cannot lead a host around createInstance.
    return kNoInterface;
}

IMPLEMENT_REFCOUNT (Vst3Factory)

tresult PLUGIN_API Vst3Factory::getFactoryInfo (PFactoryInfo* info)
{
    return inner->getFactoryInfo (info);
}

int32 PLUGIN_API Vst3Factory::countClasses()
{
    return inner->countClasses();
}

tresult PLUGIN_API Vst3Factory::getClassInfo (int32 index, PClassInfo* info)
{
    return inner->getClassInfo (index, info);
}

tresult PLUGIN_API Vst3Factory::getClassInfo2 (int32 index, PClassInfo2* info)
{
    return inner->getClassInfo2 (index, info);
}

tresult PLUGIN_API Vst3Factory::getClassInfoUnicode (int32 index, PClassInfoW* info)
{
    return inner->getClassInfoUnicode (index, info);
}

tresult PLUGIN_API Vst3Factory::setHostContext (FUnknown* context)
{
    return inner->setHostContext (context);
}

bool Vst3Factory::isControllerClass (FIDString cid)
{
    for (int32 i = 0; i < inner->countClasses(); ++i)
    {
        PClassInfo info {};

        // A class identifier is 16 raw bytes that may include zeros, hence memcmp and not a string
        // comparison. The first match decides; an unknown identifier ends as false.
        if (inner->getClassInfo (i, &info) == kResultOk && std::memcmp (info.cid, cid, sizeof (TUID)) == 0)
            return std::strcmp (info.category, kVstComponentControllerClass) == 0;
    }

    return false;
}

tresult PLUGIN_API Vst3Factory::createInstance (FIDString cid, FIDString iid, void** obj)
{
    // The null tests come first because isControllerClass reads `cid`; JUCE's factory answers such
    // calls itself.
    if (cid == nullptr || iid == nullptr || obj == nullptr || ! isControllerClass (cid))
        return inner->createInstance (cid, iid, obj);

    *obj = nullptr;
    Vst::IEditController* controller = nullptr;
    // Asks for the controller interface whatever `iid` says, since that is what the proxy wraps;
    // the proxy answers for `iid` below.
    const auto result = inner->createInstance (cid, Vst::IEditController_iid, (void**) &controller);

    if (result != kResultOk || controller == nullptr)
        return result;

    auto* proxy = new Vst3ControllerProxy (controller);
    // The proxy has added its own reference, so the count goes from two back to one.
    controller->release();
    const auto answer = proxy->queryInterface (iid, obj);
    // Gives up the constructor's reference. If the proxy answered the query itself, the host's
    // reference keeps it alive; otherwise it is deleted here and lets go of the controller.
    proxy->release();
    return answer;
}

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // One factory for the module's lifetime, as JUCE's own: each call hands out a reference.
    static auto* const factory = new Vst3Factory (MorraskJuceGetPluginFactory());
    // The constructor's reference stays with the static pointer, so a host that releases what it
    // was given brings the count back to one, not zero.
    factory->addRef();
    return factory;
}

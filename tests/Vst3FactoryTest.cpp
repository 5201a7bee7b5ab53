// Reads the VST3 module's factory directly through the VST3 interfaces, to check the identity
// hosts store in their projects (vendor, class IDs, categories and versions) and what a validator
// reads of the processor.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <cstring>
#include <string>
#include <utility>

namespace
{
using GetFactory = Steinberg::IPluginFactory* (*) ();

// The module's own loading calls: a host calls the entry after loading and the exit before
// unloading. Linux passes the module handle; Windows has InitDll and ExitDll.
#ifdef _WIN32
using Module = HMODULE;
Module openModule()
{
    return LoadLibraryA (MORRASK_VST3_BINARY);
}
std::string openError()
{
    return "LoadLibrary error " + std::to_string (GetLastError());
}
void* symbol (Module m, const char* name)
{
    return (void*) GetProcAddress (m, name);
}
void closeModule (Module m)
{
    FreeLibrary (m);
}
bool enterModule (Module m)
{
    auto entry = (bool (*)()) symbol (m, "InitDll");
    return entry != nullptr && entry();
}
void exitModule (Module m)
{
    if (auto moduleExit = (bool (*)()) symbol (m, "ExitDll"))
        moduleExit();
}
#else
using Module = void*;
Module openModule()
{
    return dlopen (MORRASK_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
}
std::string openError()
{
    return dlerror();
}
void* symbol (Module m, const char* name)
{
    return dlsym (m, name);
}
void closeModule (Module m)
{
    dlclose (m);
}
bool enterModule (Module m)
{
    if (auto entry = (bool (*) (void*)) symbol (m, "ModuleEntry"))
        return entry (m);
    return true;
}
void exitModule (Module m)
{
    if (auto moduleExit = (bool (*)()) symbol (m, "ModuleExit"))
        moduleExit();
}
#endif

std::string cid (std::uint32_t a, std::uint32_t b, const char* c, const char* d)
{
    // The SDK's inline UID lays the four values out big-endian, except on Windows, where it is a
    // COM GUID: the first value little-endian, the second's two halves each little-endian.
    const std::uint32_t words[] { a, b, (std::uint32_t) ((c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3]),
                                  (std::uint32_t) ((d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3]) };
    std::string bytes;
    for (auto w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char) ((w >> shift) & 0xff);
#ifdef _WIN32
    std::swap (bytes[0], bytes[3]);
    std::swap (bytes[1], bytes[2]);
    std::swap (bytes[4], bytes[5]);
    std::swap (bytes[6], bytes[7]);
#endif
    return bytes;
}

// The module loaded as a host loads it, with its factory.
class Vst3Factory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = openModule();
        ASSERT_NE (module, nullptr) << openError();

        auto getFactory = (GetFactory) symbol (module, "GetPluginFactory");
        ASSERT_NE (getFactory, nullptr);
        ASSERT_TRUE (enterModule (module));

        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();

        if (module == nullptr)
            return;

        exitModule (module);
        closeModule (module);
    }

    Module module = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};
} // namespace

TEST_F (Vst3Factory, ListsProcessorAndControllerWithOurIdentity)
{

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Quorvanel");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    EXPECT_STRNE (info.url, "");
    EXPECT_STRNE (info.email, "");

    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);

    const struct
    {
        const char* category;
        std::string id;
    } expected[] {
        { "Audio Module Class", cid (0xABCDEF01, 0x9182FAEB, "Manu", "Xqtm") },
        { "Component Controller Class", cid (0xABCDEF01, 0x1234ABCD, "Manu", "Xqtm") },
    };

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.category, expected[i].category);
        EXPECT_STREQ (classInfo.name, "Morrask");
        EXPECT_EQ (std::string (classInfo.cid, 16), expected[i].id) << i;
        EXPECT_EQ (classInfo.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (classInfo.classFlags, 0u);
        EXPECT_STREQ (classInfo.subCategories, "Fx");
        EXPECT_STREQ (classInfo.vendor, "Quorvanel");
        EXPECT_STREQ (classInfo.version, MORRASK_VERSION);
        EXPECT_STREQ (classInfo.sdkVersion, "VST 3.7.2");
    }

    factory2->release();
}

TEST_F (Vst3Factory, NamesItsOneProgram)
{
    // Read as a validator reads it: the processor's program list, from the processor itself.
    Steinberg::PClassInfo classInfo {};
    ASSERT_EQ (factory->getClassInfo (0, &classInfo), Steinberg::kResultOk);

    Steinberg::Vst::IComponent* component = nullptr;
    ASSERT_EQ (factory->createInstance (classInfo.cid, Steinberg::Vst::IComponent::iid, (void**) &component), Steinberg::kResultOk);
    ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    std::string ascii;
    for (auto* c = name; *c != 0; ++c)
        ascii += (char) *c;
    EXPECT_EQ (ascii, "Default");

    units->release();
    component->terminate();
    component->release();
}

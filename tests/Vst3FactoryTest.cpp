// Reads the VST3 module's factory directly through the VST3 interfaces, to check the identity
// hosts store in their projects (vendor, class IDs, categories and versions) and what a validator
// reads of the processor.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

    template <typename Interface>
    Interface* create (int classIndex)
    {
        Steinberg::PClassInfo classInfo {};
        Interface* object = nullptr;
        if (factory->getClassInfo (classIndex, &classInfo) != Steinberg::kResultOk
            || factory->createInstance (classInfo.cid, Interface::iid, (void**) &object) != Steinberg::kResultOk)
            return nullptr;
        object->initialize (nullptr);
        return object;
    }

    Module module = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

// The processor side of an instance, set up and run as a host does.
struct Processing
{
    Steinberg::Vst::IComponent* component;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    explicit Processing (Steinberg::Vst::IComponent* c) : component (c)
    {
        component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor);
    }

    ~Processing()
    {
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
        component->terminate();
        component->release();
    }

    void start (double rate = 48000.0)
    {
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 256, rate };
        ASSERT_EQ (processor->setupProcessing (setup), Steinberg::kResultOk);
        ASSERT_EQ (component->setActive (true), Steinberg::kResultOk);
        processor->setProcessing (true);
    }

    // Plays a 220 Hz tone on the first input (the others silent) through blocks of 256 samples
    // with the given channel counts, and returns the peak of each output channel in the last half.
    std::vector<float> play (int inputs, int outputs, int blocks = 40)
    {
        std::vector<std::vector<float>> in ((size_t) inputs, std::vector<float> (256)),
            out ((size_t) outputs, std::vector<float> (256));
        std::vector<float*> inPointers, outPointers;
        for (auto& c : in)
            inPointers.push_back (c.data());
        for (auto& c : out)
            outPointers.push_back (c.data());

        std::vector<float> peaks ((size_t) outputs);
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 256; ++i)
                in[0][(size_t) i] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * (block * 256 + i) / 48000.0);

            Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = inputs;
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = outputs;
            outBus.channelBuffers32 = outPointers.data();
            Steinberg::Vst::ProcessData data {};
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = 256;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            EXPECT_EQ (processor->process (data), Steinberg::kResultOk);

            if (block >= blocks / 2)
                for (size_t c = 0; c < out.size(); ++c)
                    for (auto v : out[c])
                        peaks[c] = std::max (peaks[c], std::abs (v));
        }
        return peaks;
    }
};

// A host's stream over bytes in memory.
class MemoryStream final : public Steinberg::IBStream
{
public:
    explicit MemoryStream (std::string contents = {}) : bytes (std::move (contents)) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 count, Steinberg::int32* done) override
    {
        const auto n = std::min ((size_t) std::max (0, count), bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, n);
        position += n;
        if (done != nullptr)
            *done = (Steinberg::int32) n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 count, Steinberg::int32* done) override
    {
        bytes.replace (position, std::min (bytes.size() - position, (size_t) count), (const char*) buffer, (size_t) count);
        position += (size_t) count;
        if (done != nullptr)
            *done = count;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet   ? 0
                          : mode == kIBSeekCur ? (Steinberg::int64) position
                                               : (Steinberg::int64) bytes.size();
        position = (size_t) std::clamp<Steinberg::int64> (base + pos, 0, (Steinberg::int64) bytes.size());
        if (result != nullptr)
            *result = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }

    std::string bytes;
    size_t position = 0;
};

// Records the restarts a controller asks for, and whether they came from inside a call of the
// host's own, on the thread that made it. Ardour 7.3 holds a lock around a preset load and takes
// it again in restartComponent: a restart from inside the load never returns there (one from
// another thread meanwhile only waits for the load to end).
class RecordingHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
    {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        if (insideHostCall && std::this_thread::get_id() == hostThread)
            restartsInside |= flags;
        else
            restartsAfter |= flags;
        return Steinberg::kResultOk;
    }

    std::atomic<bool> insideHostCall { false };
    const std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<Steinberg::int32> restartsInside { 0 }, restartsAfter { 0 };
};

// Our state block (magic, length, XML, a zero byte), as a project or preset stores it.
std::string stateBlock (const std::string& xml)
{
    std::string block = "VC2!";
    const auto length = (std::uint32_t) xml.size();
    for (int shift = 0; shift < 32; shift += 8)
        block += (char) ((length >> shift) & 0xff);
    return block + xml + '\0';
}

// Lets the module's message thread deliver what it was sent (on Windows, the thread that made
// the module's message manager: this one).
void waitFor (const std::function<bool()>& done, int milliseconds = 5000)
{
    for (int i = 0; i < milliseconds / 10 && ! done(); ++i)
    {
#ifdef _WIN32
        MSG message;
        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA (&message);
#endif
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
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

TEST_F (Vst3Factory, PlaysWhateverLayoutTheHostEndsOnAndRefusesSurround)
{
    using namespace Steinberg::Vst;
    const struct
    {
        const char* host;
        SpeakerArrangement in, out;
        bool accepted;
        int passedIn, passedOut; // the channels the host then passes
    } cases[] {
        // Ardour 7 on a mono track with strict I/O: it asks for a stereo input into a mono output,
        // ignores the answer and passes two channels each way, the second input silent.
        { "strict mono track", SpeakerArr::kStereo, SpeakerArr::kMono, true, 2, 2 },
        { "mono track", SpeakerArr::kMono, SpeakerArr::kMono, true, 1, 1 },
        { "stereo track", SpeakerArr::kStereo, SpeakerArr::kStereo, true, 2, 2 },
        { "surround, then what the instance had", SpeakerArr::k51, SpeakerArr::k51, false, 2, 2 },
    };

    for (const auto& c : cases)
    {
        Processing instance (create<IComponent> (0));
        ASSERT_NE (instance.processor, nullptr);
        instance.component->activateBus (kAudio, kInput, 0, true);
        instance.component->activateBus (kAudio, kOutput, 0, true);

        auto in = c.in, out = c.out;
        EXPECT_EQ (instance.processor->setBusArrangements (&in, 1, &out, 1) == Steinberg::kResultTrue, c.accepted) << c.host;

        // What the host reads back holds as many channels as it then passes.
        SpeakerArrangement inNow = 0, outNow = 0;
        instance.processor->getBusArrangement (kInput, 0, inNow);
        instance.processor->getBusArrangement (kOutput, 0, outNow);
        EXPECT_EQ (SpeakerArr::getChannelCount (inNow), c.passedIn) << c.host;
        EXPECT_EQ (SpeakerArr::getChannelCount (outNow), c.passedOut) << c.host;

        instance.start();
        const auto peaks = instance.play (c.passedIn, c.passedOut);
        EXPECT_GT (peaks[0], 0.01f) << c.host << ": the pedal is silent";
    }
}

TEST_F (Vst3Factory, AStateLoadReportsItsLatencyOnlyAfterTheHostsCallReturns)
{
    using namespace Steinberg::Vst;
    Processing instance (create<IComponent> (0));
    auto* controller = create<IEditController> (1);
    ASSERT_NE (instance.processor, nullptr);
    ASSERT_NE (controller, nullptr);

    // Connected both ways, as hosts do for a component with a separate controller.
    IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    ASSERT_EQ (instance.component->queryInterface (IConnectionPoint::iid, (void**) &componentPoint), Steinberg::kResultOk);
    ASSERT_EQ (controller->queryInterface (IConnectionPoint::iid, (void**) &controllerPoint), Steinberg::kResultOk);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    RecordingHandler handler;
    controller->setComponentHandler (&handler);
    instance.start();
    waitFor ([] { return false; }, 300); // whatever setting up reported has been delivered
    handler.restartsAfter = 0;
    const auto standardLatency = instance.processor->getLatencySamples();

    // A preset in High quality with Fuzz at 0.9, loaded as a host loads a preset.
    MemoryStream preset (stateBlock (R"(<?xml version="1.0" encoding="UTF-8"?> <DirtHornQuorvanel plugin_version="1" quality="high">)"
                                     R"(<PARAM id="p1" value="0.9"/></DirtHornQuorvanel>)"));
    handler.insideHostCall = true;
    EXPECT_EQ (instance.component->setState (&preset), Steinberg::kResultOk);
    preset.position = 0;
    controller->setComponentState (&preset);
    handler.insideHostCall = false;

    EXPECT_EQ (handler.restartsInside.load(), 0);
    waitFor ([&] { return (handler.restartsAfter & kLatencyChanged) != 0; });
    EXPECT_NE (handler.restartsAfter & kLatencyChanged, 0);
    EXPECT_GT (instance.processor->getLatencySamples(), standardLatency);

    // The controller shows the loaded value (Fuzz is the sixth of our parameters).
    ParameterInfo fuzz {};
    ASSERT_EQ (controller->getParameterInfo (5, fuzz), Steinberg::kResultOk);
    EXPECT_NEAR (controller->getParamNormalized (fuzz.id), 0.9, 1e-6);

    // Nothing reaches the host once the controller is gone.
    controller->setComponentHandler (nullptr);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
}

// JUCE's plug-in message thread starts its X11 connection: it needs the X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "processor/Lv2Plugin.h"

#include "processor/SavedState.h"
#include "processor/StateFormat.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cstring>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Used when the host does not say how long its blocks are; longer ones are processed in pieces.
constexpr int fallbackBlockSize = 1024;

// The maximum length wins over the nominal one in either order: nominal 256 followed by maximum
// 1024 gives 1024, and so does the reverse, because the nominal length is taken only while nothing
// has been found. The list ends at an option with key 0. A missing list or a length of zero or
// less gives the fallback.
int maximumBlockSizeFrom (const LV2_Options_Option* options, const LV2_URID_Map& map)
{
    const auto maxKey = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto nominalKey = map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    auto found = 0;

    for (auto* o = options; o != nullptr && o->key != 0; ++o)
        if ((o->key == maxKey || (o->key == nominalKey && found == 0)) && o->type == intType && o->size == sizeof (std::int32_t)
            && o->value != nullptr)
            found = *static_cast<const std::int32_t*> (o->value);

    return found > 0 ? found : fallbackBlockSize;
}

// Holds JUCE's message thread between two of its callbacks while the function runs. A message loop
// that no longer runs (told to quit) cannot be held, but it runs no callbacks either.
template <typename Function>
void whileMessageThreadIsHeld (Function&& function)
{
    const juce::MessageManager::Lock lock;
    const juce::MessageManager::Lock::ScopedTryLockType held (lock);
    function();
}

// Compares bits instead of values, because a NaN is unequal to itself and would count as a moved
// port in every block. The price is that 0.0 and -0.0 count as different.
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double sampleRate, const LV2_Feature* const* features)
{
    // A sample rate of zero or less gives null too. The options and the log are optional: without
    // them the fallback block size applies and warnings go to stderr.
    const auto* map = static_cast<const LV2_URID_Map*> (lv2_features_data (features, LV2_URID__map));
    if (map == nullptr || sampleRate <= 0.0)
        return nullptr;

    const auto* options = static_cast<const LV2_Options_Option*> (lv2_features_data (features, LV2_OPTIONS__options));
    const auto* log = static_cast<const LV2_Log_Log*> (lv2_features_data (features, LV2_LOG__log));
    return std::unique_ptr<Lv2Plugin> (new Lv2Plugin (sampleRate, *map, log, maximumBlockSizeFrom (options, *map)));
}

Lv2Plugin::Lv2Plugin (double rate, const LV2_URID_Map& map, const LV2_Log_Log* log, int blockSize)
    : sampleRate (rate), maximumBlockSize (blockSize)
{
    lv2_log_logger_init (&logger, const_cast<LV2_URID_Map*> (&map), const_cast<LV2_Log_Log*> (log));
    const juce::String uri (JucePlugin_LV2URI);
    stateKey = map.map (map.handle, (uri + Lv2Ports::stateKeySuffix).toRawUTF8());
    programKey = map.map (map.handle, (uri + Lv2Ports::programKeySuffix).toRawUTF8());
    stringType = map.map (map.handle, LV2_ATOM__String);
    intType = map.map (map.handle, LV2_ATOM__Int);

    // Set before the processor is made, so that its constructor can already ask which plug-in
    // format it runs in.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    whileMessageThreadIsHeld ([this] { processor.reset (createPluginFilter()); });

    const auto stereo = juce::AudioChannelSet::stereo();
    processor->setBusesLayout ({ { stereo }, { stereo } });

    const auto& all = processor->getParameters();
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        // The processor lists its parameters in the table's order.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
        jassert (parameter != nullptr && parameter->paramID == ParameterTable::entries[i].identifier);
        parameters[i] = parameter;
        // A port that still has its default at the first run() is therefore not a move, and a
        // state loaded before then keeps its values.
        lastPortValues[i] = ParameterTable::entries[i].defaultValue; // what a host sets first
    }

    // Taken while the new processor still has its initial settings; restore() and loadDefaults()
    // go back to this block.
    processor->getStateInformation (defaultState);
}

Lv2Plugin::~Lv2Plugin() = default;

void Lv2Plugin::MessageLockedDelete::operator() (juce::AudioProcessor* processor) const
{
    whileMessageThreadIsHeld ([processor] { delete processor; });
}

// Only the pointer is kept, which may be null, and run() reads through it anew in each block. Port
// numbers beyond the table are ignored.
void Lv2Plugin::connectPort (std::uint32_t port, void* data) noexcept
{
    if (port < ports.size())
        ports[port] = static_cast<float*> (data);
}

void Lv2Plugin::activate()
{
    // Comes first, so that the processor's own getSampleRate() and getBlockSize() are already
    // right inside prepareToPlay().
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
}

void Lv2Plugin::run (std::uint32_t numSamples) noexcept
{
    // A port's value is taken when it moves; until then the parameter keeps what a state load
    // or the window gave it.
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const auto* port = ports[Lv2Ports::firstParameter + i];
        if (port == nullptr)
            continue;

        const auto value = *port;
        if (sameBits (value, lastPortValues[i].load (std::memory_order_relaxed)))
            continue;

        // The raw value is remembered, not the legal one. If a port stood at 12 above a maximum of
        // 10 and 10 were stored, the port would look moved in every block and overwrite a loaded
        // state.
        lastPortValues[i].store (value, std::memory_order_relaxed);
        auto& parameter = *parameters[i];
        // setValue() leaves the parameter's listeners uncalled, since they are not for the audio
        // thread; the flag below passes that work to announcePortChanges().
        parameter.setValue (parameter.convertTo0to1 (Lv2Ports::legalValue ((ParameterTable::Index) i, value)));
        // The release pairs with the acquire in announcePortChanges(): a thread that sees the flag
        // also sees the value stored before it.
        changedByPort[i].store (true, std::memory_order_release);
    }

    // The processor works in place on the outputs. A host may hand an input and an output the
    // same buffer: an input that shares the first output's is copied first.
    std::array<float*, Lv2Ports::numAudioChannels> channels {};
    const auto secondFirst = ports[Lv2Ports::audioIn2] == ports[Lv2Ports::audioOut1];
    for (std::uint32_t n = 0; n < Lv2Ports::numAudioChannels; ++n)
    {
        // With two channels, n = 0, 1 gives c = 1, 0 when the second input lies in the first
        // output's buffer, so that input is read before the first output is written.
        const auto c = secondFirst ? Lv2Ports::numAudioChannels - 1 - n : n;
        const auto* in = ports[Lv2Ports::audioIn1 + c];
        auto* out = ports[Lv2Ports::audioOut1 + c];
        // Without all audio ports the block ends here: moved parameters have been taken, but
        // nothing is processed and the latency port is not written.
        if (in == nullptr || out == nullptr)
            return;

        if (in != out)
            std::copy (in, in + numSamples, out);
        channels[c] = out;
    }

    // Refers to the host's output buffers, so the processed samples need no copying back.
    juce::AudioBuffer<float> buffer (channels.data(), (int) channels.size(), (int) numSamples);
    const auto* enabled = ports[Lv2Ports::enabled];

    // An unconnected port counts as enabled, and a value of 0 or less asks for bypass.
    if (enabled != nullptr && *enabled <= 0.0f)
        processor->processBlockBypassed (buffer, noMidi);
    else
        processor->processBlock (buffer, noMidi);

    // Read after processing, so that a latency changed during this block is reported with it.
    if (auto* latency = ports[Lv2Ports::latency])
        *latency = (float) processor->getLatencySamples();
}

float Lv2Plugin::lastPortValue (ParameterTable::Index parameter) const noexcept
{
    return lastPortValues[(std::size_t) parameter].load (std::memory_order_relaxed);
}

void Lv2Plugin::announcePortChanges()
{
    // The flag is cleared before the value is read. A port that moves in between sets it again, so
    // the newer value is announced by this call or the next.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (changedByPort[i].exchange (false, std::memory_order_acquire))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    // The processor's saved tree follows its parameters through their listeners.
    announcePortChanges();

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();
    // The size includes the closing zero, as LV2 strings require. Base-64 text does not depend on
    // byte order, which the portable flag promises.
    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// The program key is tried first and wins over a saved state. A stored state that cannot be used
// loads the defaults with a warning and still returns success. With neither key present the host
// gets an error and the parameters stay as they are.
LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;

    // A preset of the one program, which is the default settings.
    if (retrieve (handle, programKey, &size, &type, &flags) != nullptr)
    {
        processor->setStateInformation (defaultState.getData(), (int) defaultState.getSize());
        return LV2_STATE_SUCCESS;
    }

    const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    juce::MemoryBlock block;
    if (type != stringType || ! decodeBlock (data, size, block))
    {
        loadDefaults ("the saved state is not a state block");
        return LV2_STATE_SUCCESS;
    }

    // This tree serves only for the checks, because setStateInformation() returns no result that
    // could tell of a bad block. The processor is then given the original bytes.
    const auto tree = SavedState::read (block.getData(), (int) block.getSize(), StateFormat::treeType, {});
    if (! tree.isValid())
    {
        loadDefaults ("the saved state is damaged or another plug-in's");
        return LV2_STATE_SUCCESS;
    }

    if (SavedState::versionOf (tree) > SavedState::currentVersion)
    {
        loadDefaults ("the saved state is from a newer version");
        return LV2_STATE_SUCCESS;
    }

    processor->setStateInformation (block.getData(), (int) block.getSize());
    return LV2_STATE_SUCCESS;
}

void Lv2Plugin::loadDefaults (const char* why)
{
    lv2_log_warning (&logger, "Morrask: %s; loading the default settings\n", why);
    processor->setStateInformation (defaultState.getData(), (int) defaultState.getSize());
}

// The text may come without a closing zero, so at most size characters are looked at.
bool Lv2Plugin::decodeBlock (const char* text, std::size_t size, juce::MemoryBlock& block)
{
    // "<bytes>.<6 bits a character>": the stated size is checked before JUCE's decoder allocates it.
    const std::string_view view (text, strnlen (text, size));
    const auto dot = view.find ('.');
    // At most seven digits are accepted, so the number stays below 10,000,000 and the sum below
    // cannot overflow.
    if (dot == std::string_view::npos || dot == 0 || dot > 7)
        return false;

    std::size_t bytes = 0;
    for (std::size_t i = 0; i < dot; ++i)
    {
        if (view[i] < '0' || view[i] > '9')
            return false;
        bytes = bytes * 10 + (std::size_t) (view[i] - '0');
    }

    // The characters needed are rounded up: 4 bytes are 32 bits, and (32 + 5) / 6 gives 6
    // characters. A text cut short has fewer after the dot and is refused.
    if (bytes == 0 || bytes > (std::size_t) SavedState::defaultLimits.maximumBytes + 9
        || view.size() - dot - 1 < (bytes * 8 + 5) / 6)
        return false;

    return block.fromBase64Encoding (juce::String::fromUTF8 (view.data(), (int) view.size()));
}

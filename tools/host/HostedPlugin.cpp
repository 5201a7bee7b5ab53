#include "tools/host/HostedPlugin.h"

#include "processor/StateFormat.h"

#if ! JUCE_WINDOWS
 #include <dlfcn.h>
 #include <sys/utsname.h>
#endif

namespace
{
#if ! JUCE_WINDOWS
// Where JUCE's host looks in a bundle (named after the machine, as uname says).
juce::File thisMachinesModuleFolder (const juce::File& bundle)
{
    utsname machine {};
    uname (&machine);
    return bundle.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux");
}
#endif

// The module folders of a bundle built for other processors only (such as aarch64-linux on an
// x86-64 machine); empty when it has one for this machine, or none at all.
juce::String otherMachinesModules (const juce::File& bundle)
{
    juce::StringArray folders;
#if JUCE_WINDOWS
    juce::ignoreUnused (bundle);
#else
    if (thisMachinesModuleFolder (bundle).isDirectory())
        return {};
    for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false))
        if (folder.getFileName().endsWith ("-linux"))
            folders.add (folder.getFileName());
#endif
    return folders.joinIntoString (", ");
}

// What the system's loader says about the bundle's module (a missing library, a C library too
// old), which JUCE's scan keeps to itself; empty when it loads or there is nothing to add.
juce::String loaderError (const juce::File& bundle)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (bundle);
#else
    const auto module = bundle.isDirectory()
                            ? thisMachinesModuleFolder (bundle).getChildFile (bundle.getFileNameWithoutExtension() + ".so")
                            : bundle;
    if (auto* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
        dlclose (handle);
    else if (const auto* text = dlerror())
        return text;
#endif
    return {};
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                               juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    auto module = bundle;
#if JUCE_WINDOWS
    // JUCE's Windows VST3 host loads the module inside a bundle, not the bundle folder.
    if (bundle.isDirectory())
        module = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, module.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        if (const auto others = otherMachinesModules (bundle); others.isNotEmpty())
            error << " for this machine: its module is built for " << others;
        else if (const auto reason = loaderError (bundle); reason.isNotEmpty())
            error << ": " << reason;
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be created";

    return instance;
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    // The comparison is exact, including case, and the first match wins if two parameters share a
    // name.
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

bool HostedPlugin::setParameter (juce::AudioProcessor& processor, const juce::String& name, float value)
{
    auto* parameter = findParameter (processor, name);

    if (parameter == nullptr)
        return false;

    // setValueNotifyingHost takes a normalised 0..1 value, so a figure such as -6 dB goes through
    // the parameter's text parser first.
    parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (value)));
    return true;
}

void HostedPlugin::pumpMessages (int milliseconds)
{
    // Without a message manager there is nothing to dispatch, and the call returns at once rather
    // than creating one.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil (milliseconds);
}

bool HostedPlugin::setStateAttribute (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& value)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock componentState;

    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        return false;

    // The component state is the plug-in's block (magic, length, XML, a zero byte) followed by the
    // wrapper's own data, which stays as it is.
    const auto* bytes = static_cast<const char*> (componentState.getData());
    const auto size = (int) componentState.getSize();
    // Nine bytes is the least a block can take: four of magic, four of length and the closing
    // zero.
    if (size < 9 || juce::ByteOrder::littleEndianInt (bytes) != StateFormat::blockMagic)
        return false;

    const auto xmlLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (xmlLength <= 0 || 8 + xmlLength + 1 > size)
        return false;

    auto own = juce::parseXML (juce::String::fromUTF8 (bytes + 8, xmlLength));
    if (own == nullptr)
        return false;

    own->setAttribute (name, value);

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*own, changed);
    // copyXmlToBinary writes a fresh magic, length and zero byte, so the edited XML may be longer
    // or shorter than before. The copied tail starts after the old zero byte: with an XML length
    // of 100 and a size of 150, it is the 41 bytes from offset 109.
    changed.append (bytes + 8 + xmlLength + 1, (size_t) (size - 8 - xmlLength - 1));

    // addTextElement appends, so the old base64 text must go first or both would be read back as
    // one string.
    component->deleteAllTextElements();
    component->addTextElement (changed.toBase64Encoding());

    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*head, newHostState);
    plugin.setStateInformation (newHostState.getData(), (int) newHostState.getSize());
    return true;
}

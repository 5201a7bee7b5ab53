// morrask-render: renders an audio file through the built Morrask plug-in, loaded as a host would.

#include "processor/ParameterTable.h"
#include "processor/StateFormat.h"
#include "tools/host/HostedPlugin.h"
#include "tools/host/WavRenderer.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <shlobj.h>
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
// Goes to standard output for --help and to standard error after bad arguments. The defaults and
// ranges in it are plain text, while the enforced ones come from Options, optionTable and
// ParameterTable, so a change there needs one here too.
const char* const usage = R"(usage: morrask-render --in INPUT --out OUTPUT.wav [options]

Renders INPUT (a mono or stereo WAV or AIFF file) through the Morrask VST3 plug-in and writes
OUTPUT as a WAV file with the same channels, at the host rate, aligned with the input (the
plug-in's latency is compensated). OUTPUT is a new or an existing regular file whose name ends in
.wav, in a folder that exists, and not INPUT itself (under any name); it is written under a
temporary name in its folder and renamed at the end, so an interrupted or failed render leaves an
existing OUTPUT as it was (through a symbolic link, the file it points to is replaced). OUTPUT may
also be - (standard output) or a character device such as /dev/null, written directly. Anything
else (a folder, a fifo, a block device) is refused.

options:
  --plugin PATH     the Morrask.vst3 bundle (default: the installed one, see below; in its
                    build tree, the one that build made)
  --volume V        pedal Volume knob, 0..1 (default 0.5)
  --fuzz F          pedal Fuzz knob, 0..1 (default 0.5)
  --pregain DB      input gain, -48..48 dB (default 0)
  --postgain DB     output gain, -48..48 dB (default 0)
  --mix PERCENT     wet share, 0..100 (default 100)
  --pedal-off       switch the pedal off
  --rate HZ         host sample rate, 8000..768000 (default: the input file's, which must be in
                    that range too); the input is resampled to it
  --block N         host block size, 1..65536 (default 512)
  --quality Q       standard (the default: the 44.1 kHz network, linear rate conversion) or
                    high (the 88.2 kHz network, band-limited rate conversion, a few
                    milliseconds more latency)
  --format F        OUTPUT's sample format: 16 or 24 (integer PCM) or 32f (32-bit float);
                    default 24
  --help            show this text

exit status: 0 rendered, 1 could not read, load, render or write, 2 bad arguments or an input
with more than two channels.
)";

// The host rates the plug-in is rendered at, given by --rate or by the input file.
constexpr double lowestRate = 8000.0, highestRate = 768000.0;

using ParameterTable::Index;

struct Options
{
    juce::File plugin;
    juce::File input, output;
    bool toStandardOutput = false; // --out -
    bool outputIsDevice = false; // written directly, not replaced
    // A rate of 0 stands for "not given": --rate accepts nothing below 8000, so the two cannot be
    // confused, and main then takes the file's rate.
    double volume = ParameterTable::entry (ParameterTable::volume).defaultValue,
           fuzz = ParameterTable::entry (ParameterTable::fuzz).defaultValue,
           pregain = ParameterTable::entry (ParameterTable::preGain).defaultValue,
           postgain = ParameterTable::entry (ParameterTable::postGain).defaultValue,
           mix = ParameterTable::entry (ParameterTable::dryWet).defaultValue, rate = 0.0;
    int block = 512;
    int bitsPerSample = 24;
    bool pedalOff = false;
    bool highQuality = false;
};

#if JUCE_WINDOWS
// The installer puts the bundle where every Windows host looks, Common Files\VST3, and this
// program beside the app; the zip holds both side by side.
juce::File commonVst3Folder()
{
    juce::File folder ("C:\\Program Files\\Common Files");
    PWSTR path = nullptr;
    if (SUCCEEDED (SHGetKnownFolderPath (FOLDERID_ProgramFilesCommon, 0, nullptr, &path)))
        folder = juce::File (juce::String (path));
    CoTaskMemFree (path);
    return folder.getChildFile ("VST3");
}

juce::String pluginFolders()
{
    return "Without --plugin, the bundle is the one beside this program (as the zip unpacks it), else the\n"
           "installed one in "
           + commonVst3Folder().getChildFile ("Morrask.vst3").getFullPathName() + ".\n";
}

juce::File defaultPlugin()
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    std::error_code error;
    if (std::filesystem::equivalent (std::filesystem::path (program.getFullPathName().toWideCharPointer()),
                                     MORRASK_BUILT_RENDERER, error))
        return juce::File (MORRASK_DEFAULT_PLUGIN);

    if (const auto beside = program.getSiblingFile ("Morrask.vst3"); beside.isDirectory())
        return beside;

    return commonVst3Folder().getChildFile ("Morrask.vst3");
}

// The arguments as typed, whatever the code page: argv holds them in the ANSI one, which loses
// every character outside it. Messages go out as UTF-8, in which juce::String writes them.
juce::StringArray commandLineArguments (int, char*[])
{
    SetConsoleOutputCP (CP_UTF8);
    juce::StringArray args;
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        LocalFree (wide);
    }
    return args;
}
#else
juce::String pluginFolders()
{
    return "Without --plugin, the bundle is the one installed beside this program, in ../lib/vst3, or\n"
           "~/.vst3's when this program is in ~/.local/bin.\n";
}

// The renderer this build made, run where the build left it, uses this build's bundle. Any other
// copy is installed: its bundle sits in lib/vst3 beside its own bin folder (the package, an
// unpacked tarball), or in ~/.vst3 when the program is in ~/.local/bin (the tarball's per-user
// install). An installed renderer never falls back to a build tree's bundle.
juce::File defaultPlugin()
{
    // The running program's real file (read from /proc/self/exe on Linux). JUCE's executable
    // location is argv[0] taken against the current folder, wrong for a program found on PATH.
    const auto program = juce::File::getSpecialLocation (juce::File::hostApplicationPath);

    // With an error code, equivalent returns false instead of throwing when a path cannot be
    // examined, for instance when the build tree is gone, and the search goes on to the installed
    // places.
    std::error_code error;
    if (std::filesystem::equivalent (program.getFullPathName().toStdString(), MORRASK_BUILT_RENDERER, error))
        return juce::File (MORRASK_DEFAULT_PLUGIN);

    // For a program at /usr/bin/morrask-render this gives /usr/lib/vst3/Morrask.vst3.
    const auto besidePrefix = program.getParentDirectory().getSiblingFile ("lib/vst3/Morrask.vst3");
    if (besidePrefix.isDirectory())
        return besidePrefix;

    // The same file, not the same path: the home folder may be reached through a symbolic link.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto perUserProgram = home.getChildFile (".local/bin").getChildFile (program.getFileName());
    if (const auto perUser = home.getChildFile (".vst3/Morrask.vst3");
        perUserProgram.exists() && perUserProgram.getFileIdentifier() == program.getFileIdentifier() && perUser.isDirectory())
        return perUser;

    // Nothing was found, but this is no failure yet, since --plugin may still replace the path. If
    // it does not, HostedPlugin::load names this path in its error.
    return besidePrefix;
}

juce::StringArray commandLineArguments (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}
#endif

// The whole text must be one number in range: "0.5.9", "1e", "." and "eee" are mistakes, not 0.5,
// 1 or 0. std::from_chars ignores the locale and takes no leading space.
bool parseNumber (const juce::String& text, double low, double high, double& value)
{
    const auto utf8 = text.toStdString();
    const char* first = utf8.data();
    const char* const last = first + utf8.size();

    // from_chars refuses a leading plus, so one is skipped: "+6" reads as 6. "+-6" keeps its plus
    // and fails, and so does a lone "+". The length test comes before first[1] is read.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;

    double parsed = 0.0;
    const auto [end, error] = std::from_chars (first, last, parsed);

    // from_chars stops at the first character it cannot use, so "0.5.9" parses 0.5 but leaves
    // `end` short of `last`. The range test is written as a negated "inside" because from_chars
    // accepts "nan", for which both comparisons are false; "below or above" would let it through.
    // On failure `value` keeps what it had.
    if (first == last || error != std::errc() || end != last || ! (parsed >= low && parsed <= high))
        return false;

    value = parsed;
    return true;
}

// What an option does with its value: false when the value is not acceptable.
using Apply = std::function<bool (Options&, const juce::String&)>;

// The member pointer lets one function serve any double in Options. The lambda must copy the field
// and bounds, because it runs long after this call has returned.
Apply number (double Options::*field, double low, double high)
{
    return [=] (Options& options, const juce::String& text) { return parseNumber (text, low, high, options.*field); };
}

// A value within the parameter's range.
Apply parameter (double Options::*field, Index index)
{
    const auto& e = ParameterTable::entry (index);
    return number (field, e.minimum, e.maximum);
}

// Accepts whatever parseNumber reads as a whole number, so "1e3" is 1000 while "512.5" is refused.
// The range is checked before the cast, so the value is known to fit an int.
Apply whole (int Options::*field, int low, int high)
{
    return [=] (Options& options, const juce::String& text) {
        double value = 0.0;
        if (! parseNumber (text, low, high, value) || value != std::floor (value))
            return false;
        options.*field = (int) value;
        return true;
    };
}

// Maps a fixed set of words to values. The match is exact, so "High" is refused where "high" is
// offered, and the field then stays unchanged.
template <typename Value>
Apply choice (Value Options::*field, std::vector<std::pair<juce::String, Value>> choices)
{
    return [=] (Options& options, const juce::String& text) {
        for (const auto& [name, value] : choices)
            if (text == name)
            {
                options.*field = value;
                return true;
            }
        return false;
    };
}

Apply path (juce::File Options::*field)
{
    return [=] (Options& options, const juce::String& text) {
        // An empty name would resolve to the current folder itself, so it is refused here.
        if (text.isEmpty())
            return false;
        // A relative name is taken against the current folder; getChildFile returns an absolute
        // one as it stands.
        options.*field = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        return true;
    };
}

// A path, or - for standard output.
Apply outputPath()
{
    return [] (Options& options, const juce::String& text) {
        options.toStandardOutput = text == "-";
        return options.toStandardOutput || path (&Options::output) (options, text);
    };
}

Apply flag (bool Options::*field)
{
    // The assignment's own result, true, is returned, so a flag cannot be refused.
    return [=] (Options& options, const juce::String&) { return options.*field = true; };
}

// One row of the command line. `takesValue` tells parse whether to consume the next argument;
// without it, `apply` receives an empty string.
struct Option
{
    const char* name;
    bool takesValue;
    Apply apply;
};

const std::vector<Option>& optionTable()
{
    static const std::vector<Option> table {
        { "--in", true, path (&Options::input) },
        { "--out", true, outputPath() },
        { "--plugin", true, path (&Options::plugin) },
        { "--volume", true, parameter (&Options::volume, ParameterTable::volume) },
        { "--fuzz", true, parameter (&Options::fuzz, ParameterTable::fuzz) },
        { "--pregain", true, parameter (&Options::pregain, ParameterTable::preGain) },
        { "--postgain", true, parameter (&Options::postgain, ParameterTable::postGain) },
        { "--mix", true, parameter (&Options::mix, ParameterTable::dryWet) },
        { "--pedal-off", false, flag (&Options::pedalOff) },
        { "--rate", true, number (&Options::rate, lowestRate, highestRate) },
        { "--block", true, whole (&Options::block, 1, 65536) },
        { "--quality", true, choice<bool> (&Options::highQuality, { { "standard", false }, { "high", true } }) },
        { "--format", true, choice<int> (&Options::bitsPerSample, { { "16", 16 }, { "24", 24 }, { "32f", 32 } }) },
    };
    return table;
}

// Empty on success, otherwise what is wrong with the arguments.
juce::String parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& table = optionTable();
        const auto option = std::find_if (table.begin(), table.end(), [&] (const Option& o) { return args[i] == o.name; });

        if (option == table.end())
            return "unknown option " + args[i];

        if (option->takesValue && i + 1 >= args.size())
            return "missing value after " + args[i];

        const auto value = option->takesValue ? args[++i] : juce::String();
        if (! option->apply (options, value))
            return "bad value for " + juce::String (option->name) + ": " + value;
    }

    if (options.input == juce::File() || (options.output == juce::File() && ! options.toStandardOutput))
        return "--in and --out are required";

    return {};
}

// Empty when OUTPUT may be written, otherwise why not; checked before any work, so that a refusal
// leaves every file as it was. Decides how it is written: a regular file is replaced, through a
// symbolic link the file it points to; a character device or standard output is written directly.
juce::String checkOutput (Options& options)
{
    if (options.toStandardOutput)
        return {};

    namespace fs = std::filesystem;
    const auto& output = options.output;
    const auto path = fs::u8path (output.getFullPathName().toRawUTF8());
    std::error_code error;
    const auto status = fs::status (path, error);

    if (fs::is_character_file (status))
    {
        options.outputIsDevice = true;
        return {};
    }

    if (fs::is_directory (status))
        return "the output is a folder: " + output.getFullPathName();

    if (fs::exists (status) && ! fs::is_regular_file (status))
        return "the output is neither a regular file nor a character device (- writes to standard output): "
               + output.getFullPathName();

    if (! fs::exists (status) && fs::is_symlink (fs::symlink_status (path, error)))
        return "the output is a symbolic link to nothing: " + output.getFullPathName();

    if (! output.hasFileExtension ("wav"))
        return "the output's name must end in .wav: " + output.getFullPathName();

    if (! output.getParentDirectory().isDirectory())
        return "the output's folder does not exist: " + output.getParentDirectory().getFullPathName();

    // Compared as files on disk, so another spelling, a symbolic or a hard link are caught too.
    if (fs::equivalent (fs::u8path (options.input.getFullPathName().toRawUTF8()), path, error))
        return "the output is the input file: " + output.getFullPathName();

    if (fs::is_regular_file (status))
        if (const auto target = fs::canonical (path, error); ! error)
            options.output = juce::File (juce::String::fromUTF8 (target.u8string().c_str()));

    return {};
}

// Every error is one line.
int fail (const juce::String& message, int status = 1)
{
    std::cerr << "morrask-render: " << message << " (morrask-render --help explains the options)" << std::endl;
    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto args = commandLineArguments (argc, argv);

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage << '\n' << pluginFolders();
        return 0;
    }

    Options options;
    options.plugin = defaultPlugin();
    if (const auto problem = parse (args, options); problem.isNotEmpty())
        return fail (problem, 2);

    if (const auto problem = checkOutput (options); problem.isNotEmpty())
        return fail (problem);

    juce::ScopedJuceInitialiser_GUI juce;

    juce::AudioBuffer<float> input;
    double fileRate = 0.0;
    juce::String error;
    if (! WavRenderer::readAudioFile (options.input, input, fileRate, error))
        return fail (error);

    if (input.getNumChannels() > 2)
        return fail (options.input.getFullPathName() + " has " + juce::String (input.getNumChannels())
                         + " channels; the pedal takes mono or stereo files (split the channels first)",
                     2);

    if (! (fileRate >= lowestRate && fileRate <= highestRate))
        return fail (options.input.getFullPathName() + " is at " + juce::String (fileRate) + " Hz; the renderer takes "
                     + juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz");

    const auto rate = options.rate > 0.0 ? options.rate : fileRate;
    input = WavRenderer::resample (input, fileRate, rate);

    auto plugin = HostedPlugin::load (options.plugin, rate, options.block, error);
    if (plugin == nullptr)
        return fail (error);

    if (options.highQuality
        && ! HostedPlugin::setStateAttribute (*plugin, StateFormat::qualityAttribute, StateFormat::highQualityValue))
        return fail ("could not switch the plug-in to high quality");

    // Hosts know the parameters by their reported names.
    const std::pair<Index, double> settings[] {
        { ParameterTable::volume, options.volume },
        { ParameterTable::fuzz, options.fuzz },
        { ParameterTable::preGain, options.pregain },
        { ParameterTable::postGain, options.postgain },
        { ParameterTable::dryWet, options.mix },
        { ParameterTable::bypass, options.pedalOff ? ParameterTable::entry (ParameterTable::bypass).maximum : 0.0 },
    };
    for (const auto& [index, value] : settings)
        if (const auto* name = ParameterTable::entry (index).reportedName;
            ! HostedPlugin::setParameter (*plugin, name, (float) value))
            return fail ("the plug-in has no parameter called " + juce::String (name));

    const auto result = WavRenderer::render (*plugin, input, rate, options.block);
    plugin.reset();

    const auto written = options.toStandardOutput || options.outputIsDevice
                             ? WavRenderer::streamWav (options.output, result.audio, rate, options.bitsPerSample, error)
                             : WavRenderer::writeWav (options.output, result.audio, rate, options.bitsPerSample, error);
    if (! written)
        return fail (error);

    // Standard output may be the audio itself.
    auto& report = options.toStandardOutput ? std::cerr : std::cout;
    report << "wrote " << (options.toStandardOutput ? juce::String ("standard output") : options.output.getFullPathName()) << " ("
           << result.audio.getNumSamples() << " samples at " << rate << " Hz through " << options.plugin.getFullPathName()
           << ", latency " << result.latency << " compensated)" << std::endl;
    return 0;
}

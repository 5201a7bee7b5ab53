// morrask-render: renders an audio file through the built Morrask plug-in, loaded as a host would.

#include "tools/host/HostedPlugin.h"
#include "tools/host/WavRenderer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
const char* const usage = R"(usage: morrask-render --in INPUT.wav --out OUTPUT.wav [options]

Renders INPUT through the Morrask VST3 plug-in and writes OUTPUT as 24-bit WAV at the host rate,
aligned with the input (the plug-in's latency is compensated).

options:
  --plugin PATH     the Morrask.vst3 bundle (default: the one this build made)
  --volume V        pedal Volume knob, 0..1 (default 0.5)
  --fuzz F          pedal Fuzz knob, 0..1 (default 0.5)
  --pregain DB      input gain, -48..48 dB (default 0)
  --postgain DB     output gain, -48..48 dB (default 0)
  --mix PERCENT     wet share, 0..100 (default 100)
  --pedal-off       switch the pedal off
  --rate HZ         host sample rate (default: the input file's); the input is resampled to it
  --block N         host block size, 1..65536 (default 512)
  --help            show this text
)";

struct Options
{
    juce::File plugin { MORRASK_DEFAULT_PLUGIN };
    juce::File input, output;
    float volume = 0.5f, fuzz = 0.5f, pregain = 0.0f, postgain = 0.0f, mix = 100.0f;
    bool pedalOff = false;
    double rate = 0.0;
    int block = 512;
};

bool parseNumber (const juce::String& text, double low, double high, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;

    value = trimmed.getDoubleValue();
    return value >= low && value <= high;
}

// Empty on success, otherwise what is wrong with the arguments.
juce::String parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--pedal-off")
        {
            options.pedalOff = true;
            continue;
        }

        if (i + 1 >= args.size())
            return "missing value after " + arg;

        const auto value = args[++i];
        const auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile (value); };

        if (arg == "--in")
            options.input = file();
        else if (arg == "--out")
            options.output = file();
        else if (arg == "--plugin")
            options.plugin = file();
        else
        {
            const struct { const char* name; double low, high; } ranges[] {
                { "--volume", 0, 1 }, { "--fuzz", 0, 1 }, { "--pregain", -48, 48 }, { "--postgain", -48, 48 },
                { "--mix", 0, 100 }, { "--rate", 8000, 768000 }, { "--block", 1, 65536 },
            };
            const auto* range = std::find_if (std::begin (ranges), std::end (ranges),
                                              [&] (const auto& r) { return arg == r.name; });
            if (range == std::end (ranges))
                return "unknown option " + arg;

            double number = 0.0;
            if (! parseNumber (value, range->low, range->high, number) || (arg == "--block" && number != std::floor (number)))
                return "bad value for " + arg + ": " + value;

            if (arg == "--volume") options.volume = (float) number;
            else if (arg == "--fuzz") options.fuzz = (float) number;
            else if (arg == "--pregain") options.pregain = (float) number;
            else if (arg == "--postgain") options.postgain = (float) number;
            else if (arg == "--mix") options.mix = (float) number;
            else if (arg == "--rate") options.rate = number;
            else options.block = (int) number;
        }
    }

    if (options.input == juce::File() || options.output == juce::File())
        return "--in and --out are required";

    return {};
}

int fail (const juce::String& message)
{
    std::cerr << "morrask-render: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;
    if (const auto problem = parse (args, options); problem.isNotEmpty())
    {
        std::cerr << "morrask-render: " << problem << "\n\n" << usage;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    juce::AudioBuffer<float> input;
    double fileRate = 0.0;
    juce::String error;
    if (! WavRenderer::readAudioFile (options.input, input, fileRate, error))
        return fail (error);

    const auto rate = options.rate > 0.0 ? options.rate : fileRate;
    input = WavRenderer::resample (input, fileRate, rate);

    auto plugin = HostedPlugin::load (options.plugin, rate, options.block, error);
    if (plugin == nullptr)
        return fail (error);

    const std::pair<const char*, float> settings[] {
        { "Volume", options.volume },   { "Fuzz", options.fuzz },        { "Pre Gain", options.pregain },
        { "Post Gain", options.postgain }, { "Dry/Wet", options.mix }, { "BypassOff", options.pedalOff ? 1.0f : 0.0f },
    };
    for (const auto& [name, value] : settings)
        if (! HostedPlugin::setParameter (*plugin, name, value))
            return fail ("the plug-in has no parameter called " + juce::String (name));

    const auto result = WavRenderer::render (*plugin, input, rate, options.block);
    plugin.reset();

    if (! WavRenderer::writeWav (options.output, result.audio, rate, error))
        return fail (error);

    std::cout << "wrote " << options.output.getFullPathName() << " (" << result.audio.getNumSamples() << " samples at "
              << rate << " Hz, latency " << result.latency << " compensated)" << std::endl;
    return 0;
}

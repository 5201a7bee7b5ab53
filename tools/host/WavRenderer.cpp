/*
 * Carries audio from file to file: it decodes into a float buffer, converts the rate, drives a
 * processor block by block and writes a WAV. The functions share no state, so the caller passes
 * each buffer on and keeps its rate beside it; the rate given to render and to the writer must be
 * the buffer's own. Reading and writing report failure as false with a reason, while resampling
 * and rendering return only their result.
 */
#include "tools/host/WavRenderer.h"

#include "tools/host/HostedPlugin.h"

WavRenderer::Result WavRenderer::render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input, double sampleRate,
                                         int blockSize)
{
    const auto channels = input.getNumChannels();
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    plugin.setBusesLayout (buses);

    plugin.prepareToPlay (sampleRate, blockSize);
    // Has to stand between prepareToPlay and getLatencySamples: a latency read too early would
    // shift the whole result.
    HostedPlugin::pumpMessages (50); // the latency arrives as a message

    Result result;
    result.latency = plugin.getLatencySamples();

    // With 1000 input samples and a latency of 100, 1100 are processed, and samples 100 to 1099
    // become the result.
    const auto total = input.getNumSamples() + result.latency;
    juce::AudioBuffer<float> processed (channels, total);
    // At least two channels even for mono; the spare one is fed silence and its output is ignored.
    juce::AudioBuffer<float> block (juce::jmax (2, channels), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        // The last block is cut to what remains: 1100 samples in blocks of 512 run as 512, 512 and
        // 76. The final argument keeps the existing memory when the size shrinks.
        block.setSize (block.getNumChannels(), n, false, false, true);
        // processBlock works in place, so the buffer still holds the previous output. Clearing it
        // makes everything past the input's end silence: with 1000 samples, the second block gets
        // 488 of input and 24 of silence.
        block.clear();

        for (int c = 0; c < channels; ++c)
            if (start < input.getNumSamples())
                block.copyFrom (c, 0, input, c, start, juce::jmin (n, input.getNumSamples() - start));

        plugin.processBlock (block, midi);
        // The processor may leave events in this buffer, which would otherwise be input to the
        // next block.
        midi.clear();

        for (int c = 0; c < channels; ++c)
            processed.copyFrom (c, start, block, c, 0, n);
    }

    plugin.releaseResources();

    result.audio.setSize (channels, input.getNumSamples());
    for (int c = 0; c < channels; ++c)
        result.audio.copyFrom (c, 0, processed, c, result.latency, input.getNumSamples());

    return result;
}

bool WavRenderer::readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = file.existsAsFile() ? "not a readable WAV or AIFF file: " + file.getFullPathName()
                                    : "no such file: " + file.getFullPathName();
        return false;
    }

    // Lengths are held as int from here on; stopping at half its range leaves render room to add
    // the latency.
    if (reader->numChannels < 1 || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
    {
        error = "unusable audio (no channels, no samples or too long): " + file.getFullPathName();
        return false;
    }

    const auto channels = (int) reader->numChannels;
    audio.setSize (channels, (int) reader->lengthInSamples);
    reader->read (audio.getArrayOfWritePointers(), channels, 0, (int) reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return true;
}

juce::AudioBuffer<float> WavRenderer::resample (const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return audio;

    const auto ratio = fromRate / toRate;
    // The ratio is input samples per output sample, so 1000 samples from 48000 to 96000 Hz give a
    // ratio of 0.5 and 999 / 0.5 = 1998 samples. Very short input still yields one sample.
    const auto length = (int) std::floor ((audio.getNumSamples() - 1) / ratio);
    juce::AudioBuffer<float> out (audio.getNumChannels(), juce::jmax (1, length));

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // The interpolator remembers earlier samples, so each channel needs its own.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, audio.getReadPointer (c), out.getWritePointer (c), out.getNumSamples(),
                              audio.getNumSamples(), 0);
    }

    return out;
}

bool WavRenderer::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                            juce::String& error)
{
    // Its destructor deletes the temporary file, which cleans up after each early return below.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        // The inner scope matters: leaving it destroys the writer, which completes the WAV header
        // and closes the file before it is renamed.
        std::unique_ptr<juce::FileOutputStream> stream (temporary.getFile().createOutputStream());
        if (stream == nullptr || stream->failedToOpen())
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at " + juce::String (sampleRate) + " Hz";
            return false;
        }

        // Only a successful createWriterFor takes the stream over; until then the unique_ptr must
        // keep it, and after that keeping it would delete it twice.
        stream.release(); // now owned by the writer

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            error = "writing " + file.getFullPathName() + " failed";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }

    return true;
}

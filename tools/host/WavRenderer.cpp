/*
 * Moves audio between files, memory buffers and a plug-in. Reading compares the size declared in
 * the file's header with the bytes present before it decodes any samples, and rendering pushes a
 * buffer through the plug-in block by block, then cuts the latency off the front. Both output
 * paths first encode the whole WAV in memory with one shared helper and differ only in delivery:
 * one replaces a target file, the other writes to an open stream. The functions share no state,
 * and those that can fail return false with the reason in the caller's `error`.
 */
#include "tools/host/WavRenderer.h"

#include "tools/host/HostedPlugin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
#endif

namespace
{
// Where the sample data begins and how many bytes of it the header declares, from the chunks of a
// WAV (little-endian RIFF) or AIFF (big-endian FORM) file; nothing for a layout not checked here
// (RF64, whose sizes sit in another chunk).
struct DataChunk
{
    // `start` is an absolute position in the file. `declared` can come out as zero or less for an
    // odd AIFF chunk, so the caller tests it before dividing by it.
    juce::int64 start = 0, declared = 0;
};

// Walks the chunk list from the front until the sound chunk turns up. In a plain WAV the format
// chunk at 12 has 16 bytes of content from 20, so the next chunk is at 36 and, if that is the
// data, `start` is 44.
std::optional<DataChunk> findDataChunk (juce::InputStream& in)
{
    char form[4];
    if (in.read (form, 4) != 4)
        return {};

    const auto bigEndian = std::memcmp (form, "FORM", 4) == 0;
    if (! bigEndian && std::memcmp (form, "RIFF", 4) != 0)
        return {};

    const auto dataName = bigEndian ? "SSND" : "data";
    // The form name is followed by a four-byte size and a four-byte type, so the first chunk
    // starts at 12.
    in.setPosition (12);

    for (char name[4]; in.read (name, 4) == 4;)
    {
        // readInt() reads little-endian, hence the swap for AIFF. The value stays unsigned until
        // it is widened, so a size above 2 GiB does not turn negative.
        const auto raw = (juce::uint32) in.readInt();
        const juce::int64 size = bigEndian ? juce::ByteOrder::swap (raw) : raw;
        const auto body = in.getPosition();

        if (std::memcmp (name, dataName, 4) == 0)
        {
            if (! bigEndian)
                return DataChunk { body, size };

            // An AIFF sound chunk opens with its data's offset and block size.
            const auto offset = (juce::int64) juce::ByteOrder::swap ((juce::uint32) in.readInt());
            // The chunk's size counts those two fields as well: with size 4008 and offset 0, the
            // samples start 8 bytes into the body and 4000 bytes are declared.
            return DataChunk { body + 8 + offset, size - 8 - offset };
        }

        // Chunks are padded to an even length that the size leaves out: a size of 5 moves on by 6.
        // Without this every later name would be read one byte off.
        in.setPosition (body + size + (size & 1));
    }

    return {};
}
} // namespace

// The result is as long as the input. With 1000 samples, a latency of 64 and blocks of 512, total
// is 1064, the blocks are 512, 512 and 40 samples, and samples 64 to 1063 are returned.
// `blockSize` must be positive, because the loop advances by it.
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
    HostedPlugin::pumpMessages (50); // the latency arrives as a message

    Result result;
    // Taken once, after preparation, since both the length to process and the final cut depend on
    // the same value.
    result.latency = plugin.getLatencySamples();

    const auto total = input.getNumSamples() + result.latency;
    juce::AudioBuffer<float> processed (channels, total);
    // A mono render still hands over two channels; the second stays silent on the way in and is
    // not copied out.
    juce::AudioBuffer<float> block (juce::jmax (2, channels), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        // The last block may be shorter. The final argument keeps the memory already allocated.
        block.setSize (block.getNumChannels(), n, false, false, true);
        // The block still holds the previous output. Clearing it also supplies the silence that
        // pushes the latency out after the input ends.
        block.clear();

        // In the example above, the second block copies 488 samples and leaves 24 silent. The test
        // on `start` keeps the count from going negative once the input is used up.
        for (int c = 0; c < channels; ++c)
            if (start < input.getNumSamples())
                block.copyFrom (c, 0, input, c, start, juce::jmin (n, input.getNumSamples() - start));

        plugin.processBlock (block, midi);
        // A plug-in may leave events in the buffer, which would otherwise return as input to the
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

// `audio` and `sampleRate` are written only after all the checks have passed, so a failure leaves
// the caller's values alone.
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

    // The length limit keeps the casts to int further down in range.
    if (reader->numChannels < 1 || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
    {
        error = "unusable audio (no channels, no samples or too long): " + file.getFullPathName();
        return false;
    }

    // A file whose sound chunk is not found, or declares nothing, skips this check and is read as
    // the reader sees it.
    if (juce::FileInputStream in (file); in.openedOk())
        if (const auto chunk = findDataChunk (in); chunk && chunk->declared > 0)
            if (const auto held = juce::jmax ((juce::int64) 0, file.getSize() - chunk->start); held < chunk->declared)
            {
                // Scales the length by the share of bytes present: 1000 samples declared in 4000
                // bytes, of which 3000 are there, give 750.
                const auto heldSamples = reader->lengthInSamples * held / chunk->declared;
                const auto seconds = [&] (juce::int64 samples) {
                    return juce::String ((double) samples / reader->sampleRate, 3) + " s";
                };
                error = "truncated or damaged: the header of " + file.getFullPathName() + " declares "
                        + juce::String (reader->lengthInSamples) + " samples (" + seconds (reader->lengthInSamples)
                        + "), the file holds " + juce::String (heldSamples) + " (" + seconds (heldSamples) + ")";
                return false;
            }

    const auto channels = (int) reader->numChannels;
    audio.setSize (channels, (int) reader->lengthInSamples);
    reader->read (audio.getArrayOfWritePointers(), channels, 0, (int) reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return true;
}

// `ratio` is the number of source samples per output sample. Going from 48000 to 96000 it is 0.5,
// so 1000 samples become floor (999 / 0.5) = 1998. Equal rates return an unchanged copy, and the
// output has at least one sample.
juce::AudioBuffer<float> WavRenderer::resample (const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return audio;

    const auto ratio = fromRate / toRate;
    const auto length = (int) std::floor ((audio.getNumSamples() - 1) / ratio);
    juce::AudioBuffer<float> out (audio.getNumChannels(), juce::jmax (1, length));

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // The interpolator remembers recent samples, so each channel needs its own. The last two
        // arguments make it use silence, not memory past the end, when it needs more input.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, audio.getReadPointer (c), out.getWritePointer (c), out.getNumSamples(),
                              audio.getNumSamples(), 0);
    }

    return out;
}

namespace
{
bool encodeWav (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, juce::MemoryBlock& bytes,
                juce::String& error)
{
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::WavAudioFormat wav;
    // If no writer is created, the stream still belongs to the unique_ptr and is freed there. On
    // success the writer deletes it, so ownership must be released to avoid a double delete.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at " + juce::String (sampleRate) + " Hz";
        return false;
    }
    stream.release(); // now owned by the writer

    // The writer completes the header when it closes.
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
    {
        error = "could not encode the WAV file";
        return false;
    }

    // This also destroys the stream, which trims `bytes` to the length written, so callers can
    // take its size as the size of the file.
    writer.reset();
    return true;
}
} // namespace

// Encoding comes first, so a format that cannot be written fails before the disk is touched.
bool WavRenderer::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                            juce::String& error)
{
    juce::MemoryBlock bytes;
    if (! encodeWav (audio, sampleRate, bitsPerSample, bytes, error))
        return false;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the rename, which Windows may refuse for an
        // open file.
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.openedOk())
        {
            stream.write (bytes.getData(), bytes.getSize());
            // Pushes out the stream's own buffer, so that a late write error shows in the status
            // tested next.
            stream.flush();
        }

        if (stream.getStatus().failed())
        {
            error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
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

bool WavRenderer::streamWav (const juce::File& device, const juce::AudioBuffer<float>& audio, double sampleRate,
                             int bitsPerSample, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (! encodeWav (audio, sampleRate, bitsPerSample, bytes, error))
        return false;

    const auto name = device == juce::File() ? juce::String ("standard output") : device.getFullPathName();
    auto* out = device == juce::File() ? stdout : std::fopen (device.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
    {
        error = "cannot write " + name + ": " + juce::String (std::strerror (errno));
        return false;
    }

#if JUCE_WINDOWS
    if (out == stdout)
        _setmode (_fileno (stdout), _O_BINARY); // no line-end translation inside the audio
#endif

    // The flush brings errors in buffered data to light here. errno is saved at once, because
    // fclose may change it.
    auto written = std::fwrite (bytes.getData(), 1, bytes.getSize(), out) == bytes.getSize() && std::fflush (out) == 0;
    auto reason = errno;
    // A device is closed even after a failed write, but its closing error counts only if the write
    // went well, so the first reason is kept. Standard output stays open for the rest of the
    // process.
    if (out != stdout && std::fclose (out) != 0 && written)
    {
        written = false;
        reason = errno;
    }

    if (! written)
    {
        error = "writing " + name + " failed: " + juce::String (std::strerror (reason));
        return false;
    }

    return true;
}

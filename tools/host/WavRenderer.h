#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

// Runs audio through a plug-in instance in host-sized blocks and returns it aligned with the
// input: the reported latency is skipped at the start and flushed out at the end.
class WavRenderer
{
public:
    struct Result
    {
        juce::AudioBuffer<float> audio;
        int latency = 0;
    };

    static Result render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input, double sampleRate, int blockSize);

    // Reads a WAV or AIFF file; false with a reason in `error` when it cannot, or when its header
    // declares more samples than the file holds (a truncated copy, which JUCE would pad with silence).
    static bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);

    // Converts to another rate with Lagrange interpolation.
    static juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& audio, double fromRate, double toRate);

    // Writes a WAV file of 16- or 24-bit integers or 32-bit floats (bitsPerSample 32) through a
    // temporary file in the same folder, renamed over `file` at the end: a failure (a full disk
    // included) or an interruption never leaves a half-written file, nor harms the one already there.
    static bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                          juce::String& error);

    // Writes the same bytes straight to what cannot be replaced: a character device such as
    // /dev/null, or standard output when `device` is empty. A failed write is an error.
    static bool streamWav (const juce::File& device, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                           juce::String& error);
};

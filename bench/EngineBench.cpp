#include "engine/FuzzEngine.h"
#include "processor/DirtHornAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// A G3 tone; the right channel a fifth above unless both channels are to carry the same signal.
juce::AudioBuffer<float> guitarLike (int channels, int samples, double rate, bool sameOnBoth = false)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const auto frequency = c == 0 || sameOnBoth ? 196.0 : 294.0;
            buffer.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        }
    return buffer;
}
} // namespace

// One second of stereo audio through the pedal alone; the counter reports seconds of audio per
// second of processing.
static void BM_FuzzEngineOneSecond (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto rate = (double) state.range (0);
    const int blockSize = 512;

    DirtHornAudioProcessor processor;
    FuzzEngine engine (processor.parameters);
    engine.prepare (rate, blockSize);

    const auto source = guitarLike (2, blockSize, rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto blocksPerSecond = (int) std::ceil (rate / blockSize);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            buffer.makeCopyOf (source, true);
            engine.process (buffer, 2);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_FuzzEngineOneSecond)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

// The whole plug-in: stereo processBlock at 48 kHz in 512-sample blocks, gains and mix active.
// Arguments: quality (0 Standard, 1 High), and 1 for the same signal on both channels.
static void BM_ProcessBlockStereo48k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double rate = 48000.0;
    const int blockSize = 512;

    DirtHornAudioProcessor processor;
    processor.setQuality (state.range (0) == 1 ? DirtHornAudioProcessor::Quality::high : DirtHornAudioProcessor::Quality::standard);
    auto* mix = processor.parameters.getParameter ("drywet");
    mix->setValueNotifyingHost (mix->convertTo0to1 (80.0f));
    processor.prepareToPlay (rate, blockSize);

    const auto source = guitarLike (2, blockSize, rate, state.range (1) == 1);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Seconds of audio per second of processing.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ProcessBlockStereo48k)->ArgNames ({ "high", "same" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 });

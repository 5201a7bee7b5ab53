#include "editor/DirtHornAudioProcessorEditor.h"
#include "processor/DirtHornAudioProcessor.h"

#include <benchmark/benchmark.h>

// Opening the plug-in window, without the network: building the editor (which decodes the pedal
// picture and both knob sheets) and tearing it down again.
static void BM_OpenEditor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DirtHornAudioProcessor processor;

    for (auto _ : state)
    {
        DirtHornAudioProcessorEditor editor (processor, processor.parameters, [] { return -1; });
        benchmark::DoNotOptimize (&editor);
    }
}
BENCHMARK (BM_OpenEditor)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same, up to the first full paint of the window as a host would show it.
static void BM_OpenEditorAndPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DirtHornAudioProcessor processor;

    for (auto _ : state)
    {
        DirtHornAudioProcessorEditor editor (processor, processor.parameters, [] { return -1; });
        auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_OpenEditorAndPaint)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Repainting an open window: frames are views into the decoded sheets, nothing is decoded here.
static void BM_PaintOpenEditor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DirtHornAudioProcessor processor;
    DirtHornAudioProcessorEditor editor (processor, processor.parameters, [] { return -1; });
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_PaintOpenEditor)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

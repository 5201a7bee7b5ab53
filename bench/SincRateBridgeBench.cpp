#include "engine/SincRateBridge.h"

#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <vector>

// The round trip host -> 44.1 kHz -> host for one channel in 512-sample blocks, with nothing in
// between; the time per iteration divided by 512 is the cost per host sample.
namespace
{
constexpr int blockSize = 512;

std::vector<float> guitarLike (double rate)
{
    std::vector<float> x (blockSize);
    for (int i = 0; i < blockSize; ++i)
        x[(std::size_t) i] = 0.3f * (float) std::sin (2.0 * 3.14159265358979 * 196.0 * i / rate);
    return x;
}
} // namespace

static void BM_SincRateBridgeRoundTrip (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    SincRateBridge bridge;
    bridge.prepare (rate, 44100.0, blockSize);
    const auto source = guitarLike (rate);
    std::vector<float> audio (blockSize), model ((std::size_t) bridge.maxModelSamples (blockSize));

    for (auto _ : state)
    {
        audio = source;
        const auto m = bridge.toModel (audio.data(), blockSize, model.data());
        bridge.fromModel (model.data(), m, audio.data(), blockSize);
        benchmark::DoNotOptimize (audio.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}
BENCHMARK (BM_SincRateBridgeRoundTrip)->Arg (22050)->Arg (48000)->Arg (96000)->Arg (192000);

// The same round trip through speexdsp's resampler at its best quality, the closest packaged
// contender (fixed ratio, made for real time), for comparison.
static void BM_SpeexRoundTrip (benchmark::State& state)
{
    const auto rate = (spx_uint32_t) state.range (0);
    int error = 0;
    auto* down = speex_resampler_init (1, rate, 44100, SPEEX_RESAMPLER_QUALITY_MAX, &error);
    auto* up = speex_resampler_init (1, 44100, rate, SPEEX_RESAMPLER_QUALITY_MAX, &error);
    speex_resampler_skip_zeros (down);
    speex_resampler_skip_zeros (up);
    const auto source = guitarLike ((double) rate);
    std::vector<float> audio (blockSize), model (4 * blockSize), out (4 * blockSize);

    for (auto _ : state)
    {
        audio = source;
        spx_uint32_t in = blockSize, m = (spx_uint32_t) model.size();
        speex_resampler_process_float (down, 0, audio.data(), &in, model.data(), &m);
        spx_uint32_t n = (spx_uint32_t) out.size();
        speex_resampler_process_float (up, 0, model.data(), &m, out.data(), &n);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    speex_resampler_destroy (down);
    speex_resampler_destroy (up);
}
BENCHMARK (BM_SpeexRoundTrip)->Arg (22050)->Arg (48000)->Arg (96000)->Arg (192000);

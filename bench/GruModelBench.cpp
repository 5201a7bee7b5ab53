#include "engine/GruModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Network steps at each instruction-set level (the argument: 2, 3 or 4 for x86-64-v2, -v3, -v4),
// one network alone, two channels one after the other, two channels side by side, and two
// channels with the same input (a mono source on a stereo track). Weights of a realistic size;
// their values do not change the cost. Items are network steps, so the figures compare per
// channel.
namespace
{
bool prepare (benchmark::State& state, GruModel& a, GruModel& b)
{
    const auto level = (SimdDispatch::Level) state.range (0);
    if (SimdDispatch::usable (level) != level)
    {
        state.SkipWithError ("level not supported by this processor");
        return false;
    }

    std::vector<float> weights (GruModel::numWeights);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.3f * std::sin (0.7f * (float) i);

    for (auto* model : { &a, &b })
    {
        model->loadWeights (weights.data(), weights.size() * sizeof (float));
        model->setSimdLevel (level);
    }
    state.SetLabel (SimdDispatch::name (level));
    return true;
}

float audio (int n)
{
    return 0.3f * std::sin (0.01f * (float) (n & 1023));
}
} // namespace

static void BM_GruModelForward (benchmark::State& state)
{
    GruModel a, b;
    if (! prepare (state, a, b))
        return;

    float input[2] { 0.0f, 0.5f };
    int n = 0;
    for (auto _ : state)
    {
        input[0] = audio (n++);
        benchmark::DoNotOptimize (a.forward (input));
    }
    state.SetItemsProcessed (state.iterations());
}

static void BM_GruModelTwoChannelsInTurn (benchmark::State& state)
{
    GruModel a, b;
    if (! prepare (state, a, b))
        return;

    float left[2] { 0.0f, 0.5f }, right[2] { 0.0f, 0.5f };
    int n = 0;
    for (auto _ : state)
    {
        left[0] = audio (n);
        right[0] = audio (n++ + 300);
        benchmark::DoNotOptimize (a.forward (left));
        benchmark::DoNotOptimize (b.forward (right));
    }
    state.SetItemsProcessed (2 * state.iterations());
}

static void pairLoop (benchmark::State& state, int rightOffset)
{
    GruModel a, b;
    if (! prepare (state, a, b))
        return;

    float left[2] { 0.0f, 0.5f }, right[2] { 0.0f, 0.5f };
    float outLeft = 0.0f, outRight = 0.0f;
    int n = 0;
    for (auto _ : state)
    {
        left[0] = audio (n);
        right[0] = audio (n++ + rightOffset);
        GruModel::forwardPair (a, b, left, right, outLeft, outRight);
        benchmark::DoNotOptimize (outLeft);
        benchmark::DoNotOptimize (outRight);
    }
    state.SetItemsProcessed (2 * state.iterations());
}

static void BM_GruModelPair (benchmark::State& state)
{
    pairLoop (state, 300);
}

static void BM_GruModelPairSameInput (benchmark::State& state)
{
    pairLoop (state, 0);
}

BENCHMARK (BM_GruModelForward)->DenseRange (2, 4);
BENCHMARK (BM_GruModelTwoChannelsInTurn)->DenseRange (2, 4);
BENCHMARK (BM_GruModelPair)->DenseRange (2, 4);
BENCHMARK (BM_GruModelPairSameInput)->DenseRange (2, 4);

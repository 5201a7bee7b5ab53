#include "bench/EigenGruBaseline.h"
#include "engine/GruModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <vector>

// Network steps at each instruction-set level (the argument: 2, 3 or 4 for x86-64-v2, -v3, -v4;
// 1 or 2 for the portable and the NEON step on 64-bit ARM),
// one network alone, two channels one after the other, two channels through forwardPair, and two
// channels with the same input (a mono source on a stereo track); and the plain Eigen GRU built
// for the same level with the same weights. Weights of a realistic size; their values do not
// change the cost. Items are network steps, so the figures compare per channel.
namespace
{
std::vector<float> benchWeights()
{
    std::vector<float> weights (GruModel::numWeights);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.3f * std::sin (0.7f * (float) i);
    return weights;
}

// When usable returns another level than the one asked for, timing would be reported under the
// wrong level, so the benchmark is skipped. Callers must return on false.
bool levelSupported (benchmark::State& state)
{
    const auto level = (SimdDispatch::Level) state.range (0);
    if (SimdDispatch::usable (level) != level)
    {
        state.SkipWithError ("level not supported by this processor");
        return false;
    }
    state.SetLabel (SimdDispatch::name (level));
    return true;
}

// Gives both models the same weights and level, so that the benchmarks differ just in how they
// call them. On false neither model has been touched.
bool prepare (benchmark::State& state, GruModel& a, GruModel& b)
{
    if (! levelSupported (state))
        return false;

    const auto weights = benchWeights();
    for (auto* model : { &a, &b })
    {
        // The size is passed in bytes, not in floats.
        model->loadWeights (weights.data(), weights.size() * sizeof (float));
        model->setSimdLevel ((SimdDispatch::Level) state.range (0));
    }
    return true;
}

#if MORRASK_EIGEN_BASELINE
// The entry points of one build, so that one benchmark body serves the three levels.
struct EigenGruLevel
{
    EigenGruBaseline* (*create) (const float*);
    float (*forward) (EigenGruBaseline*, const float*);
    void (*destroy) (EigenGruBaseline*);
};

// Ordered by level from 2 up, since the lookup uses the argument minus 2: argument 3 picks index
// 1, the v3 row.
constexpr EigenGruLevel eigenGruLevels[] {
    { morrask_eigen_gru_create_v2, morrask_eigen_gru_forward_v2, morrask_eigen_gru_destroy_v2 },
    { morrask_eigen_gru_create_v3, morrask_eigen_gru_forward_v3, morrask_eigen_gru_destroy_v3 },
    { morrask_eigen_gru_create_v4, morrask_eigen_gru_forward_v4, morrask_eigen_gru_destroy_v4 },
};
#endif

constexpr int firstLevel = (int) SimdDispatch::baseline;
constexpr int lastLevel = (int) std::end (SimdDispatch::allLevels)[-1];

// The mask wraps n every 1024 steps, keeping the sine's argument between 0 and 10.23: n = 1024
// gives the same sample as n = 0.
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

#if MORRASK_EIGEN_BASELINE
static void BM_EigenGruForward (benchmark::State& state)
{
    if (! levelSupported (state))
        return;

    const auto& level = eigenGruLevels[state.range (0) - (int) SimdDispatch::baseline];
    const auto weights = benchWeights();
    auto* net = level.create (weights.data());

    // A baseline that computed another network would make its figure meaningless.
    GruModel model;
    model.loadWeights (weights.data(), weights.size() * sizeof (float));
    model.setSimdLevel ((SimdDispatch::Level) state.range (0));
    auto* check = level.create (weights.data());
    for (int k = 0; k < 256; ++k)
    {
        const float input[2] { audio (k), 0.5f };
        if (std::abs (level.forward (check, input) - model.forward (input)) > 1e-4f)
        {
            state.SkipWithError ("the baseline's output differs from the step's");
            break;
        }
    }
    level.destroy (check);

    float input[2] { 0.0f, 0.5f };
    int n = 0;
    for (auto _ : state)
    {
        input[0] = audio (n++);
        benchmark::DoNotOptimize (level.forward (net, input));
    }
    state.SetItemsProcessed (state.iterations());
    level.destroy (net);
}
BENCHMARK (BM_EigenGruForward)->DenseRange (firstLevel, lastLevel);
#endif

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
        // The offset of 300 steps keeps the channels different: at n = 0 the left input is 0 and
        // the right is 0.3 * sin (3), about 0.042.
        right[0] = audio (n++ + 300);
        benchmark::DoNotOptimize (a.forward (left));
        benchmark::DoNotOptimize (b.forward (right));
    }
    // One iteration makes two steps, one for each channel.
    state.SetItemsProcessed (2 * state.iterations());
}

// Shared loop for both pair benchmarks. An offset of 0 feeds the channels equal inputs; 300
// matches the inputs of the in-turn benchmark, so those two can be compared.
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

BENCHMARK (BM_GruModelForward)->DenseRange (firstLevel, lastLevel);
BENCHMARK (BM_GruModelTwoChannelsInTurn)->DenseRange (firstLevel, lastLevel);
BENCHMARK (BM_GruModelPair)->DenseRange (firstLevel, lastLevel);
BENCHMARK (BM_GruModelPairSameInput)->DenseRange (firstLevel, lastLevel);

#include "engine/GruModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// One network step with weights of a realistic size; the weights' values do not change the cost.
static void BM_GruModelForward (benchmark::State& state)
{
    std::vector<float> weights (GruModel::numWeights);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.3f * std::sin (0.7f * (float) i);

    GruModel model;
    model.loadWeights (weights.data(), weights.size() * sizeof (float));

    float input[2] { 0.0f, 0.5f };
    int n = 0;
    for (auto _ : state)
    {
        input[0] = 0.3f * std::sin (0.01f * (float) (n++ & 1023));
        benchmark::DoNotOptimize (model.forward (input));
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_GruModelForward);

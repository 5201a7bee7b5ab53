#include "engine/GruModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
// Weights, inputs and outputs written by PyTorch's nn.GRU(2, 32) + nn.Linear(32, 1)
// (tools/make_gru_fixture.py).
struct Reference
{
    std::vector<unsigned char> weightBytes;
    std::vector<float> inputs, outputs;
};

Reference loadReference()
{
    std::ifstream file (MORRASK_FIXTURES_DIR "/gru_reference.bin", std::ios::binary);
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    Reference ref;
    ref.weightBytes.assign (bytes.begin(), bytes.begin() + GruModel::numWeightBytes);

    std::uint32_t steps = 0;
    std::memcpy (&steps, bytes.data() + GruModel::numWeightBytes, 4);
    ref.inputs.resize (2 * steps);
    ref.outputs.resize (steps);
    const auto* p = bytes.data() + GruModel::numWeightBytes + 4;
    std::memcpy (ref.inputs.data(), p, ref.inputs.size() * 4);
    std::memcpy (ref.outputs.data(), p + ref.inputs.size() * 4, ref.outputs.size() * 4);
    return ref;
}

std::vector<unsigned char> zeroWeights()
{
    return std::vector<unsigned char> (GruModel::numWeightBytes, 0);
}

void setWeight (std::vector<unsigned char>& bytes, int index, float value)
{
    std::memcpy (bytes.data() + 4 * index, &value, 4);
}
} // namespace

TEST (GruModel, SilenceAfterResetFollowsTheBiases)
{
    const auto ref = loadReference();
    GruModel model;
    model.loadWeights (ref.weightBytes.data(), ref.weightBytes.size());

    const float loud[2] { 0.9f, 1.0f };
    model.forward (loud);
    model.resetState();

    // With h = 0 and x = 0 only the biases act: r = s(b_ir + b_hr), z = s(b_iz + b_hz),
    // n = tanh(b_in + r * b_hn), h' = (1 - z) n, y = w.h' + b.
    const auto* w = reinterpret_cast<const float*> (ref.weightBytes.data());
    double expected = w[3488];
    for (int i = 0; i < 32; ++i)
    {
        const auto sigma = [] (double v) { return 1.0 / (1.0 + std::exp (-v)); };
        const auto r = sigma (w[3264 + i] + w[3360 + i]);
        const auto z = sigma (w[3296 + i] + w[3392 + i]);
        const auto n = std::tanh (w[3328 + i] + r * w[3424 + i]);
        expected += w[3456 + i] * (1.0 - z) * n;
    }

    const float silence[2] { 0.0f, 0.0f };
    EXPECT_NEAR (model.forward (silence), expected, 1e-5);
}

TEST (GruModel, EachAssetValueLandsOnItsWeight)
{
    // One non-zero value at a time: the output of a single step from h = 0 tells which weight it
    // became. With everything else zero, r = z = 0.5 and the candidate alone carries the input.
    const float input[2] { 0.5f, 0.25f };
    const auto stepWith = [&] (int index, float value, int outputUnit) {
        auto bytes = zeroWeights();
        setWeight (bytes, index, value);
        setWeight (bytes, 3456 + outputUnit, 1.0f);
        GruModel model;
        model.loadWeights (bytes.data(), bytes.size());
        return model.forward (input);
    };

    // Candidate input weight of unit 3, fuzz column: h'(3) = 0.5 tanh(2 x 0.25).
    EXPECT_NEAR (stepWith (128 + 2 * 3 + 1, 2.0f, 3), 0.5f * std::tanh (0.5f), 1e-6f);
    // The same value read by unit 4 has no effect: it belongs to unit 3 alone.
    EXPECT_NEAR (stepWith (128 + 2 * 3 + 1, 2.0f, 4), 0.0f, 1e-7f);
    // Candidate input bias of unit 7.
    EXPECT_NEAR (stepWith (3328 + 7, 1.0f, 7), 0.5f * std::tanh (1.0f), 1e-6f);
    // Candidate recurrent bias of unit 2, scaled by the reset gate (0.5).
    EXPECT_NEAR (stepWith (3424 + 2, 1.0f, 2), 0.5f * std::tanh (0.5f), 1e-6f);
    // Update input bias of unit 5: z = s(3), h' = (1 - z) tanh(0) = 0 ...
    EXPECT_NEAR (stepWith (3296 + 5, 3.0f, 5), 0.0f, 1e-7f);
    // Output bias.
    EXPECT_NEAR (stepWith (3488, 0.75f, 0), 0.75f, 1e-7f);

    // Recurrent weights need a hidden state: U_n(5, 7) moves unit 5 only once unit 7 is non-zero.
    auto bytes = zeroWeights();
    setWeight (bytes, 128 + 2 * 7, 4.0f); // W_n(7, audio): drives unit 7
    setWeight (bytes, 2240 + 32 * 5 + 7, 3.0f); // U_n(5, 7)
    setWeight (bytes, 3456 + 5, 1.0f); // read unit 5
    GruModel model;
    model.loadWeights (bytes.data(), bytes.size());
    EXPECT_EQ (model.forward (input), 0.0f);
    const auto h7 = 0.5f * std::tanh (2.0f);
    const auto h5 = 0.5f * std::tanh (0.5f * 3.0f * h7);
    EXPECT_NEAR (model.forward (input), h5, 1e-6f);
}

TEST (GruModel, InstancesAreIndependentAndOutputIsBounded)
{
    const auto ref = loadReference();
    GruModel a, b;
    a.loadWeights (ref.weightBytes.data(), ref.weightBytes.size());
    b.loadWeights (ref.weightBytes.data(), ref.weightBytes.size());

    const auto* w = reinterpret_cast<const float*> (ref.weightBytes.data());
    float bound = std::abs (w[3488]);
    for (int j = 0; j < 32; ++j)
        bound += std::abs (w[3456 + j]);

    const float extremes[][2] { { 1000.0f, 0.5f }, { -1e30f, 40.0f }, { 3.0e38f, -1e9f }, { 0.1f, 0.5f } };
    for (const auto& x : extremes)
    {
        const auto ya = a.forward (x);
        ASSERT_TRUE (std::isfinite (ya));
        EXPECT_LE (std::abs (ya), bound * 1.0001f);
        EXPECT_EQ (ya, b.forward (x));
    }

    b.resetState();
    EXPECT_NE (a.getHiddenState(), b.getHiddenState());
    EXPECT_TRUE (b.getHiddenState().isZero());
}

namespace
{
std::vector<SimdDispatch::Level> supportedLevels()
{
    std::vector<SimdDispatch::Level> levels;
    for (auto level : SimdDispatch::allLevels)
        if (SimdDispatch::usable (level) == level)
            levels.push_back (level);
    return levels;
}

// The fixture's inputs with the audio reversed in time: a second channel that differs throughout.
std::vector<float> otherChannel (const Reference& ref)
{
    auto inputs = ref.inputs;
    const auto steps = inputs.size() / 2;
    for (size_t i = 0; i < steps; ++i)
        inputs[2 * i] = ref.inputs[2 * (steps - 1 - i)];
    return inputs;
}
} // namespace

TEST (GruModel, EveryLevelMatchesPyTorchAndTheOthers)
{
    const auto ref = loadReference();
    ASSERT_EQ (ref.outputs.size(), 400u);
    const auto levels = supportedLevels();
    ASSERT_EQ (levels.front(), SimdDispatch::baseline);

    std::vector<std::vector<float>> outputs;
    for (auto level : levels)
    {
        GruModel model;
        model.setSimdLevel (level);
        ASSERT_EQ (model.getSimdLevel(), level);
        model.loadWeights (ref.weightBytes.data(), ref.weightBytes.size());

        // The step's exponential (and so its sigmoids and tanh) is its own polynomial, good to a
        // few millionths relative; over hundreds of recurrent steps that stays far below 1e-4.
        auto& out = outputs.emplace_back();
        for (size_t i = 0; i < ref.outputs.size(); ++i)
        {
            out.push_back (model.forward (&ref.inputs[2 * i]));
            ASSERT_NEAR (out.back(), ref.outputs[i], 1e-4f) << SimdDispatch::name (level) << ", step " << i;
            ASSERT_NEAR (out.back(), outputs.front()[i], 1e-5f) << SimdDispatch::name (level) << ", step " << i;
        }
    }
    std::printf ("levels checked: %zu, widest %s\n", levels.size(), SimdDispatch::name (levels.back()));
}

// The step clamps its exponents on their bit patterns, per level: infinities and NaN, which the
// engine never passes on, must still leave every unit within [-1, 1].
TEST (GruModel, EveryLevelKeepsTheStateWithinRangeOnAnyInput)
{
    const auto ref = loadReference();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const float inputs[][2] { { 3.0e38f, 0.5f }, { -inf, 0.5f }, { 0.2f, nan },      { -nan, 1.0f },
                              { inf, -inf },     { 0.1f, 0.5f }, { -3.0e38f, 1e9f }, { 0.1f, 0.5f } };

    for (auto level : supportedLevels())
    {
        GruModel model;
        model.setSimdLevel (level);
        model.loadWeights (ref.weightBytes.data(), ref.weightBytes.size());
        for (const auto& x : inputs)
        {
            ASSERT_TRUE (std::isfinite (model.forward (x))) << SimdDispatch::name (level) << ", input " << x[0] << ", " << x[1];
            EXPECT_LE (model.getHiddenState().cwiseAbs().maxCoeff(), 1.0f + 1e-6f) << SimdDispatch::name (level);
        }
    }
}

TEST (GruModel, PairStepsBothChannelsAsSingleStepsWould)
{
    const auto ref = loadReference();
    const auto right = otherChannel (ref);

    for (auto level : supportedLevels())
    {
        GruModel a, b, singleA, singleB;
        for (auto* m : { &a, &b, &singleA, &singleB })
        {
            m->setSimdLevel (level);
            m->loadWeights (ref.weightBytes.data(), ref.weightBytes.size());
        }

        for (size_t i = 0; i < ref.outputs.size(); ++i)
        {
            float outA = 0.0f, outB = 0.0f;
            GruModel::forwardPair (a, b, &ref.inputs[2 * i], &right[2 * i], outA, outB);
            ASSERT_NEAR (outA, singleA.forward (&ref.inputs[2 * i]), 1e-5f) << SimdDispatch::name (level) << ", step " << i;
            ASSERT_NEAR (outB, singleB.forward (&right[2 * i]), 1e-5f) << SimdDispatch::name (level) << ", step " << i;
            ASSERT_NEAR (outA, ref.outputs[i], 1e-4f);
        }
        EXPECT_TRUE (a.getHiddenState().isApprox (singleA.getHiddenState(), 1e-5f));
        EXPECT_TRUE (b.getHiddenState().isApprox (singleB.getHiddenState(), 1e-5f));
    }
}

TEST (GruModel, PairWithTheSameInputAndStateIsExactlyOneNetwork)
{
    const auto ref = loadReference();
    const auto right = otherChannel (ref);

    for (auto level : supportedLevels())
    {
        GruModel a, b, single;
        for (auto* m : { &a, &b, &single })
        {
            m->setSimdLevel (level);
            m->loadWeights (ref.weightBytes.data(), ref.weightBytes.size());
        }

        // Different inputs first, so the states part; then b is brought to a's state and both get
        // the same input: from there on both outputs are bit for bit those of one network.
        for (size_t i = 0; i < 100; ++i)
        {
            float outA = 0.0f, outB = 0.0f;
            GruModel::forwardPair (a, b, &ref.inputs[2 * i], &right[2 * i], outA, outB);
            single.forward (&ref.inputs[2 * i]);
        }
        ASSERT_NE (a.getHiddenState(), b.getHiddenState());
        b.setHiddenState (a.getHiddenState());
        single.setHiddenState (a.getHiddenState());

        for (size_t i = 100; i < ref.outputs.size(); ++i)
        {
            float outA = 0.0f, outB = 0.0f;
            GruModel::forwardPair (a, b, &ref.inputs[2 * i], &ref.inputs[2 * i], outA, outB);
            const auto expected = single.forward (&ref.inputs[2 * i]);
            ASSERT_EQ (outA, expected) << SimdDispatch::name (level) << ", step " << i;
            ASSERT_EQ (outB, expected) << SimdDispatch::name (level) << ", step " << i;
        }
        EXPECT_EQ (0, std::memcmp (b.getHiddenState().data(), single.getHiddenState().data(), sizeof (GruModel::Vector)));
    }
}

// Run by CTest once without MORRASK_SIMD and once with each value below (tests/CMakeLists.txt).
TEST (SimdDispatch, TheEnvironmentCanOnlyNarrowTheLevel)
{
    const auto widest = SimdDispatch::widestSupported();
    const char* requested = std::getenv (SimdDispatch::environmentVariable);

    auto expected = widest;
    for (auto level : SimdDispatch::allLevels)
        if (requested != nullptr && std::strcmp (requested, SimdDispatch::name (level)) == 0)
            expected = (int) level < (int) widest ? level : widest;

    EXPECT_EQ (SimdDispatch::chosen(), expected) << (requested ? requested : "(unset)");
    EXPECT_EQ (GruModel().getSimdLevel(), expected);
    EXPECT_EQ (SimdDispatch::usable (std::end (SimdDispatch::allLevels)[-1]), widest);
    EXPECT_EQ (SimdDispatch::usable (SimdDispatch::baseline), SimdDispatch::baseline);
}

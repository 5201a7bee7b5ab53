#pragma once

#include "engine/FirKernel.h"
#include "engine/GruKernel.h"

// Which build of the network step runs. The plug-in's own code targets x86-64-v2 (SSE4.2,
// POPCNT); the step also exists for x86-64-v3 (AVX2, FMA) and x86-64-v4 (AVX-512), and the widest
// one the processor and the operating system support is chosen once. The environment variable
// MORRASK_SIMD (v2, v3 or v4) asks for a narrower level, for tests and for users who hit a
// problem; asking for a level the processor lacks gives the widest it has, never a crash.
class SimdDispatch
{
public:
    enum class Level
    {
        v2 = 2,
        v3 = 3,
        v4 = 4
    };

    static constexpr const char* environmentVariable = "MORRASK_SIMD";

    // The widest level this processor and operating system can run.
    static Level widestSupported() noexcept;

    // The level new networks use: widestSupported(), or the one MORRASK_SIMD names if that is
    // narrower. Read once, on first use.
    static Level chosen() noexcept;

    // The requested level, or the widest supported one if the processor lacks it.
    static Level usable (Level requested) noexcept;

    // The step built for usable (level).
    static GruStepFunction gruStep (Level level) noexcept;

    // The rate converters' inner product built for usable (level).
    static FirDotFunction firDot (Level level) noexcept;

    static const char* name (Level level) noexcept;
};

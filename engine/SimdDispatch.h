#pragma once

#include "engine/FirKernel.h"
#include "engine/GruKernel.h"

// Which build of the network step runs. On x86-64 the plug-in's own code targets x86-64-v2
// (SSE4.2, POPCNT); the step also exists for x86-64-v3 (AVX2, FMA) and x86-64-v4 (AVX-512), and
// the widest one the processor and the operating system support is chosen once. On 64-bit ARM
// every processor has NEON, so the hand-written NEON step always runs; the portable step (the
// same source as x86-64-v2's, in plain vector code) stays for tests and as a fallback. The
// environment variable MORRASK_SIMD (a level's name) asks for a narrower level, for tests and for
// users who hit a problem; asking for a level the processor lacks gives the widest it has, never
// a crash.
class SimdDispatch
{
public:
#if defined(__aarch64__)
    enum class Level
    {
        portable = 1,
        neon = 2
    };
    static constexpr Level allLevels[] { Level::portable, Level::neon };
#else
    enum class Level
    {
        v2 = 2,
        v3 = 3,
        v4 = 4
    };
    static constexpr Level allLevels[] { Level::v2, Level::v3, Level::v4 };
#endif
    // The level every processor of the architecture runs.
    static constexpr Level baseline = allLevels[0];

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

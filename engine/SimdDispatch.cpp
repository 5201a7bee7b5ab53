/*
 * Finds the widest instruction-set level the machine can run and hands out the matching kernels. A
 * requested level passes through usable() before it picks a table entry, so gruStep and firDot do
 * not return a kernel wider than the processor supports. chosen() settles the default once per
 * process, from the environment variable or, failing that, from the processor.
 */
#include "engine/SimdDispatch.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

SimdDispatch::Level SimdDispatch::widestSupported() noexcept
{
    // libgcc's checks include the operating system's consent (XCR0) to the wider registers.
    __builtin_cpu_init();
#if defined(__clang__)
    const bool v3 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("bmi")
                    && __builtin_cpu_supports ("bmi2");
    const bool v4 = v3 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
                    && __builtin_cpu_supports ("avx512cd") && __builtin_cpu_supports ("avx512dq")
                    && __builtin_cpu_supports ("avx512vl");
#else
    const bool v3 = __builtin_cpu_supports ("x86-64-v3");
    const bool v4 = __builtin_cpu_supports ("x86-64-v4");
#endif
    return v4 ? Level::v4 : v3 ? Level::v3 : Level::v2;
}

SimdDispatch::Level SimdDispatch::chosen() noexcept
{
    // A static local is initialised once, even with concurrent first callers, so later changes to
    // the environment have no effect.
    static const Level level = [] {
        const char* requested = std::getenv (environmentVariable);
        // The match is exact and case-sensitive: "V3" matches no name and leaves the widest level.
        for (auto candidate : { Level::v2, Level::v3, Level::v4 })
            if (requested != nullptr && std::strcmp (requested, name (candidate)) == 0)
                return usable (candidate);
        return widestSupported();
    }();
    return level;
}

SimdDispatch::Level SimdDispatch::usable (Level requested) noexcept
{
    const auto widest = widestSupported();
    return (int) requested <= (int) widest ? requested : widest;
}

namespace
{
// Each level's entry points, in the order of the levels.
struct Kernels
{
    GruStepFunction gruStep;
    FirDotFunction firDot;
};

constexpr Kernels kernelsByLevel[] { { morrask_gru_step_v2, morrask_fir_dot_v2 },
                                     { morrask_gru_step_v3, morrask_fir_dot_v3 },
                                     { morrask_gru_step_v4, morrask_fir_dot_v4 } };

const Kernels& kernelsFor (SimdDispatch::Level level) noexcept
{
    // The enum starts at 2, so v3 gives index 3 - 2 = 1; the table must keep the order of the
    // levels.
    return kernelsByLevel[(int) SimdDispatch::usable (level) - (int) SimdDispatch::Level::v2];
}
} // namespace

GruStepFunction SimdDispatch::gruStep (Level level) noexcept
{
    return kernelsFor (level).gruStep;
}

FirDotFunction SimdDispatch::firDot (Level level) noexcept
{
    return kernelsFor (level).firDot;
}

const char* SimdDispatch::name (Level level) noexcept
{
    switch (level)
    {
        case Level::v4:
            return "v4";
        case Level::v3:
            return "v3";
        case Level::v2:
            break;
    }
    return "v2";
}

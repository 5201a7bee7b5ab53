/*
 * Maps an instruction-set level to kernel functions through a table whose rows follow the order of
 * the levels. Each kernel lookup first lowers the level to what the processor runs, so asking for
 * a wider one still yields a function it can execute. The default level is settled once, from the
 * environment variable or, failing a match, from the processor.
 */
#include "engine/SimdDispatch.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
// Each level's entry points, in the order of allLevels.
struct Kernels
{
    GruStepFunction gruStep;
    FirDotFunction firDot;
    const char* name;
};

#if defined(__aarch64__)
// One inner product serves both: GCC's vector code is already NEON.
constexpr Kernels kernelsByLevel[] { { morrask_gru_step_portable, morrask_fir_dot_portable, "portable" },
                                     { morrask_gru_step_neon, morrask_fir_dot_portable, "neon" } };
#else
constexpr Kernels kernelsByLevel[] { { morrask_gru_step_v2, morrask_fir_dot_v2, "v2" },
                                     { morrask_gru_step_v3, morrask_fir_dot_v3, "v3" },
                                     { morrask_gru_step_v4, morrask_fir_dot_v4, "v4" } };
#endif
// Checks the number of rows only; their order has to be kept in step by hand.
static_assert (std::size (kernelsByLevel) == std::size (SimdDispatch::allLevels));

// Relies on consecutive enum values: v3 gives 3 - 2 = 1, the second row.
int indexOf (SimdDispatch::Level level) noexcept
{
    return (int) level - (int) SimdDispatch::baseline;
}
} // namespace

SimdDispatch::Level SimdDispatch::widestSupported() noexcept
{
#if defined(__aarch64__)
    // Advanced SIMD is part of every ARMv8-A processor that runs a general-purpose Linux.
    return Level::neon;
#else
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
#endif
}

SimdDispatch::Level SimdDispatch::chosen() noexcept
{
    // A function-local static is initialised once even when threads arrive together, so later
    // changes to the environment have no effect.
    static const Level level = [] {
        const char* requested = std::getenv (environmentVariable);
        for (auto candidate : allLevels)
            if (requested != nullptr && std::strcmp (requested, name (candidate)) == 0)
                return usable (candidate);
        // Reached when the variable is unset or matches no name exactly, case included.
        return widestSupported();
    }();
    return level;
}

SimdDispatch::Level SimdDispatch::usable (Level requested) noexcept
{
    const auto widest = widestSupported();
    // Levels compare by their numbers, so a wider level needs a larger value.
    return (int) requested <= (int) widest ? requested : widest;
}

GruStepFunction SimdDispatch::gruStep (Level level) noexcept
{
    return kernelsByLevel[indexOf (usable (level))].gruStep;
}

FirDotFunction SimdDispatch::firDot (Level level) noexcept
{
    return kernelsByLevel[indexOf (usable (level))].firDot;
}

const char* SimdDispatch::name (Level level) noexcept
{
    // Not lowered to what the processor has, so chosen() can match every level's name; a value
    // outside the table gets the baseline's name.
    const int index = indexOf (level);
    return index >= 0 && index < (int) std::size (kernelsByLevel) ? kernelsByLevel[index].name : kernelsByLevel[0].name;
}

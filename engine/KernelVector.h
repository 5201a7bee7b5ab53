#pragma once

// The vector type of the per-level kernels (engine/GruKernel.cpp, engine/FirKernel.cpp): as wide
// as the -march the including file is built with. Only for those files: everything here has
// internal linkage, so each level's object keeps its own copy.

namespace
{
#if defined(__AVX512F__)
constexpr int lanes = 16;
#elif defined(__AVX2__)
constexpr int lanes = 8;
#else
constexpr int lanes = 4;
#endif

using Vec = float __attribute__ ((vector_size (lanes * sizeof (float))));

// Through memcpy, which both compilers turn into one unaligned vector move: the windows and the
// callers' arrays may start anywhere, and clang does not let a typedef lower a vector's alignment.
inline Vec load (const float* p)
{
    Vec v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Vec v)
{
    __builtin_memcpy (p, &v, sizeof (v));
}
} // namespace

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
using LooseVec = float __attribute__ ((vector_size (lanes * sizeof (float)), aligned (alignof (float))));

inline Vec load (const float* p)
{
    return *reinterpret_cast<const LooseVec*> (p);
}

inline void store (float* p, Vec v)
{
    *reinterpret_cast<LooseVec*> (p) = v;
}
} // namespace

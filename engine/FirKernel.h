#pragma once

// The rate converters' inner product, with one C entry point per instruction-set level, built like
// the network step (engine/GruKernel.h): each level's object keeps only its entry points global.
// Nothing in this header is inline.

// The sum of a[i] * b[i] for i below n; n is a multiple of 16.
using FirDotFunction = float (*) (const float* a, const float* b, int n);

extern "C"
{
#if defined(__aarch64__)
float morrask_fir_dot_portable (const float* a, const float* b, int n);
#else
float morrask_fir_dot_v2 (const float* a, const float* b, int n);
float morrask_fir_dot_v3 (const float* a, const float* b, int n);
float morrask_fir_dot_v4 (const float* a, const float* b, int n);
#endif
}

// The rate converters' inner product, compiled once for each instruction-set level
// (cmake/MorraskNetwork.cmake) with MORRASK_FIR_KERNEL_ENTRY naming its entry point. GCC's vector
// extensions only: the vector width follows the -march the file is built with.

#include "engine/FirKernel.h"
#include "engine/KernelVector.h"

#ifndef MORRASK_FIR_KERNEL_ENTRY
 #error "engine/FirKernel.cpp is built once per level with MORRASK_FIR_KERNEL_ENTRY defined"
#endif

namespace
{
using Quad = float __attribute__ ((vector_size (4 * sizeof (float))));
} // namespace

extern "C" float MORRASK_FIR_KERNEL_ENTRY (const float* a, const float* b, int n)
{
    // Four partial sums keep the multiply-adds from waiting on one another.
    Vec sum[4] {};
    int i = 0;

    for (; i + 4 * lanes <= n; i += 4 * lanes)
        for (int k = 0; k < 4; ++k)
            sum[k] += load (a + i + k * lanes) * load (b + i + k * lanes);

    for (; i < n; i += lanes)
        sum[0] += load (a + i) * load (b + i);

    // Fold the lanes down in halves: a serial sum over sixteen lanes would cost more than the
    // products themselves.
    const Vec total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    Quad quads[lanes / 4];
    __builtin_memcpy (quads, &total, sizeof (total));
    Quad q = quads[0];
    for (int k = 1; k < lanes / 4; ++k)
        q += quads[k];
    return (q[0] + q[2]) + (q[1] + q[3]);
}

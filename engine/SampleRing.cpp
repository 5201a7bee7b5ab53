/*
 * Allocates, frees and zeroes the ring's storage; each of these also restarts the sample
 * numbering, which allocate leaves to release.
 */
#include "engine/SampleRing.h"

#include <algorithm>

void SampleRing::allocate (int newCapacity)
{
    release();
    capacity = newCapacity;
    storage.assign ((std::size_t) newCapacity, 0.0f);
}

void SampleRing::release()
{
    storage.clear();
    storage.shrink_to_fit();
    capacity = -1;
    count = 0;
    writePosition = 0;
}

void SampleRing::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    count = 0;
    writePosition = 0;
}

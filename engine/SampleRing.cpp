#include "engine/SampleRing.h"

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

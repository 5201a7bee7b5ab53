#pragma once

#include <atomic>

// Counts heap allocations, frees and mutex locks made by the calling thread while a watch is open.
// The counting comes from replacing operator new/delete, malloc and friends, and
// pthread_mutex_lock in this test program (AudioThreadWatch.cpp).
class AudioThreadWatch
{
public:
    AudioThreadWatch();
    ~AudioThreadWatch();

    static int allocations() noexcept;
    static int frees() noexcept;
    static int locks() noexcept;
    static void resetCounts() noexcept;
};

/*
 * Replaces the C allocation functions, operator new and delete, and the pthread mutex locks for
 * the whole program, and passes each call on to the C library. A call is counted only if the
 * calling thread has a watch open, which a thread-local flag records; the counters themselves are
 * shared by all threads and add up until resetCounts(). A test therefore resets, opens a watch
 * around the code in question, closes it, and then reads the counts.
 */
#include "tests/realtime/AudioThreadWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

// glibc's own entry points, needed because calling malloc or free from the replacements below
// would call the replacements again.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
// One flag per thread, so what other threads allocate or lock during a watch is not counted.
thread_local bool watching = false;
std::atomic<int> allocationCount { 0 }, freeCount { 0 }, lockCount { 0 };

void countAllocation() noexcept
{
    if (watching)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

// Freeing null releases nothing and is not counted.
void countFree (void* p) noexcept
{
    if (watching && p != nullptr)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}

using LockFunction = int (*) (pthread_mutex_t*);

LockFunction realLock()
{
    // RTLD_NEXT skips this program's own definition and finds the library's; a plain lookup could
    // return the replacement, which would then call itself without end.
    static const auto function = (LockFunction) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    return function;
}

LockFunction realTryLock()
{
    static const auto function = (LockFunction) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
    return function;
}

// Resolve the real functions before any watch opens: dlsym itself may allocate.
const bool resolved = realLock() != nullptr && realTryLock() != nullptr;
} // namespace

AudioThreadWatch::AudioThreadWatch()
{
    // Stays false if either real lock function was not found. Watches do not nest: the first one
    // destroyed ends the counting for its thread.
    watching = resolved;
}
AudioThreadWatch::~AudioThreadWatch()
{
    watching = false;
}
int AudioThreadWatch::allocations() noexcept
{
    return allocationCount.load();
}
int AudioThreadWatch::frees() noexcept
{
    return freeCount.load();
}
int AudioThreadWatch::locks() noexcept
{
    return lockCount.load();
}

void AudioThreadWatch::resetCounts() noexcept
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
}

extern "C"
{
void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Counts as one allocation, even when the block only shrinks or moves; no free is recorded.
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();
    *result = __libc_memalign (alignment, size);
    // Failure is reported through the return value, so a null block becomes a nonzero result.
    return *result != nullptr ? 0 : 12;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Counted before the call, so a lock that has to wait counts too, as does a failed trylock
    // below. Unlocking is not replaced, so a lock and unlock pair counts once.
    if (watching)
        lockCount.fetch_add (1, std::memory_order_relaxed);
    return realLock() (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (watching)
        lockCount.fetch_add (1, std::memory_order_relaxed);
    return realTryLock() (mutex);
}
}

// operator new and delete end in malloc and free above, but count them on their own too in case
// the standard library's versions are bound internally.
void* operator new (size_t size)
{
    // Counted once, inside the malloc above.
    if (auto* p = malloc (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size)
{
    return operator new (size);
}
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size);
}

void* operator new (size_t size, std::align_val_t alignment)
{
    if (auto* p = aligned_alloc ((size_t) alignment, size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// Every form of delete ends in the same free, since glibc's free also takes blocks from memalign.
void operator delete (void* p) noexcept
{
    free (p);
}
void operator delete[] (void* p) noexcept
{
    free (p);
}
void operator delete (void* p, size_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    free (p);
}

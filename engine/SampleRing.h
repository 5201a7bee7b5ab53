#pragma once

#include <cstdint>
#include <vector>

// A fixed-capacity ring of samples numbered from 0 since the last reset. It keeps the newest
// `capacity` samples; older ones read back as a loud placeholder so that a timing fault is heard
// and caught by the tests instead of reading stale memory.
class SampleRing
{
public:
    static constexpr float overwrittenValue = 999.0f;

    // Allocates zero-filled storage and empties the ring. Not for the audio thread.
    void allocate (int newCapacity);
    void release();

    // Zero-fills the storage and empties the ring, keeping its capacity: for the audio thread.
    void clear() noexcept;

    void push (float value) noexcept
    {
        if (writePosition >= capacity)
            writePosition -= capacity;

        storage[(std::size_t) writePosition] = value;
        ++count;
        ++writePosition;
    }

    // The sample k places behind the newest one (k = 1 is the newest).
    float readBack (std::int64_t k) const noexcept
    {
        if (k > capacity)
            return overwrittenValue;

        auto cell = writePosition - k;
        if (cell < 0)
            cell += capacity;

        return storage[(std::size_t) cell];
    }

    // Sample number `sampleNumber` counted from the reset; it must still be held by the ring.
    float& at (std::int64_t sampleNumber) noexcept
    {
        auto cell = writePosition - (count - sampleNumber);
        if (cell < 0)
            cell += capacity;

        return storage[(std::size_t) cell];
    }

    float read (std::int64_t sampleNumber) const noexcept { return readBack (count - sampleNumber); }

    std::int64_t getCount() const noexcept { return count; }
    int getCapacity() const noexcept { return capacity; }

private:
    int capacity = -1;
    std::vector<float> storage;
    std::int64_t count = 0;
    std::int64_t writePosition = 0;
};

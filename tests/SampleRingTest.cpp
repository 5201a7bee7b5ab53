/*
 * Pushes four samples through a ring of three to check wrap-around, indexing and reallocation.
 */
#include "engine/SampleRing.h"

#include <gtest/gtest.h>

TEST (SampleRing, KeepsTheNewestSamples)
{
    SampleRing ring;
    EXPECT_EQ (ring.getCapacity(), -1);

    ring.allocate (3);
    for (float v : { 1.0f, 2.0f, 3.0f, 4.0f })
        ring.push (v);

    EXPECT_EQ (ring.getCount(), 4);
    EXPECT_EQ (ring.readBack (1), 4.0f);
    EXPECT_EQ (ring.readBack (3), 2.0f);
    EXPECT_EQ (ring.readBack (4), SampleRing::overwrittenValue);
    // Counted from the first push as 0, so readBack (3) is index 4 - 3 = 1.
    EXPECT_EQ (ring.read (1), 2.0f);

    ring.at (2) = 30.0f;
    EXPECT_EQ (ring.readBack (2), 30.0f);

    ring.allocate (3);
    EXPECT_EQ (ring.getCount(), 0);
    // Reading back before the first push gives zero.
    EXPECT_EQ (ring.readBack (1), 0.0f);
}

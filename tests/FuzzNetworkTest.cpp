/*
 * Calls load() with one valid set of arguments and five spoiled ones, expecting its result and
 * isLoaded() to agree.
 */
#include "engine/FuzzNetwork.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

TEST (FuzzNetwork, TakesOnlyAWholeWeightFileAtAUsableRate)
{
    const auto* data = BinaryData::grimbox_gru32_2_bin;
    const auto size = (std::size_t) BinaryData::grimbox_gru32_2_binSize;
    ASSERT_EQ (size, (std::size_t) GruModel::numWeightBytes);

    // A weight is a 4-byte float, so size - 4 and size + 4 are each one weight off.
    const struct
    {
        const void* data;
        std::size_t size;
        double rate;
        bool takes;
    } cases[] {
        { data, size, 88200.0, true },      { data, size - 4, 88200.0, false },
        { data, size + 4, 88200.0, false }, { nullptr, size, 88200.0, false },
        { data, size, 0.0, false },         { data, size, std::numeric_limits<double>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        // Fresh for each case, so the first row's successful load cannot affect isLoaded() in the
        // refusals.
        FuzzNetwork network;
        EXPECT_EQ (network.load (c.data, c.size, c.rate), c.takes) << c.size << " bytes at " << c.rate;
        EXPECT_EQ (network.isLoaded(), c.takes);
    }
}

#include "engine/LinearConverter.h"
#include "engine/SampleRing.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST (LinearConverter, InterpolatesARampExactlyAndWaitsForInput)
{
    SampleRing source, destination;
    source.allocate (64);
    destination.allocate (64);

    for (int i = 0; i < 20; ++i)
        source.push ((float) i);

    LinearConverter converter;
    const auto step = 48000.0 / 44100.0;
    converter.reset (step);

    // Every value needs both neighbours below the limit: positions up to ceil < 20.
    const auto produced = converter.convertInto (20, source, destination);
    EXPECT_EQ (produced, 18); // positions 0 .. 17 x 1.088 = 18.5
    for (int m = 0; m < produced; ++m)
        EXPECT_NEAR (destination.read (m), m * step, 1e-5) << m;

    // Whole-number positions give the sample itself; a quarter in between weighs 0.75 / 0.25.
    EXPECT_EQ (LinearConverter::interpolate (source, 7.0), 7.0f);
    source.at (8) = 100.0f;
    EXPECT_FLOAT_EQ (LinearConverter::interpolate (source, 7.25), 0.75f * 7.0f + 0.25f * 100.0f);

    // No new input: nothing more is produced, and no sample beyond the limit is read.
    EXPECT_EQ (converter.convertInto (20, source, destination), 0);
    EXPECT_EQ (converter.getProduced(), 18);

    float out[8] {};
    LinearConverter back;
    back.reset (1.0 / step);
    EXPECT_EQ (back.convertOut ((std::uint64_t) destination.getCount(), 8, destination, out), 8);
    EXPECT_EQ (back.convertOut (0, 8, destination, out), 0);
}

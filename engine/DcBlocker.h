#pragma once

// A second-order Butterworth high-pass far below the guitar's range, on the network's output.
//
// The circuit's output is capacitor-coupled (a corner near 34 Hz), so it carries next to no DC and
// only what the playing itself puts below a few hertz. The networks were trained on a pre-emphasised
// error that barely sees that band, and while they play their output's mean sits a few thousandths
// off and drifts with the notes. This filter takes that away: 8 Hz leaves the guitar's lowest note
// (82 Hz) within 0.001 dB and the circuit's own corner within 0.02 dB.
class DcBlocker
{
public:
    static constexpr double cornerHz = 8.0;

    // Coefficients for this sample rate (bilinear transform, prewarped); clears the state.
    void prepare (double sampleRate) noexcept;

    void reset() noexcept { s1 = s2 = 0.0; }

    // Transposed direct form II in double: at 8 Hz the poles sit within 1e-3 of 1, where float
    // coefficients and state would move the corner and add noise.
    float process (float input) noexcept
    {
        const double x = input;
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return (float) y;
    }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};

#!/usr/bin/env python3
"""Measures how the pedal sounds at other host rates, through the built renderer.

For each host rate the demo riff is resampled to that rate (scipy, long Kaiser filter), rendered
through the plug-in in the chosen quality, resampled back to 44.1 kHz and compared with the
44.1 kHz render of the same riff in the same quality: pre-emphasised ESR (the training pipeline's
1 - 0.85 z^-1). Below 44.1 kHz both sides are first band-limited to the host's Nyquist. Then the
level difference by octave band at 48 kHz, and by octave band between the two qualities at the
same host rate (the two modes are meant to be the same pedal).

usage: /usr/bin/python3 bench/quality_check.py [--render build/morrask-render] [--quality high]
"""

import argparse
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np
from scipy import signal
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MODEL_RATE = 44100


def resample(x, from_rate, to_rate, zero_crossings=64):
    """Polyphase resampling with a long Kaiser-windowed sinc cut off at the lower Nyquist: flat to
    within a few hundred hertz of it, so the fuzz's top octave is compared too."""
    if from_rate == to_rate:
        return x.copy()
    ratio = Fraction(int(to_rate), int(from_rate))
    up, down = ratio.numerator, ratio.denominator
    taps = signal.firwin(2 * zero_crossings * max(up, down) + 1, 1.0 / max(up, down), window=("kaiser", 12.0))
    return signal.resample_poly(x, up, down, window=taps)


def preemph(x, a=0.85):
    return np.concatenate((x[:1], x[1:] - a * x[:-1]))


def esr(target, pred):
    t, p = preemph(target), preemph(pred)
    return float(np.sum((t - p) ** 2) / max(np.sum(t ** 2), 1e-20))


def lowpass(x, rate, cutoff):
    sos = signal.butter(12, cutoff, fs=rate, output="sos")
    return signal.sosfiltfilt(sos, x)


def render(tool, x, rate, quality, workdir, extra=()):
    src = os.path.join(workdir, f"in_{rate}.wav")
    dst = os.path.join(workdir, f"out_{rate}_{quality}.wav")
    wavfile.write(src, int(rate), x.astype(np.float32))
    subprocess.run([tool, "--in", src, "--out", dst, "--rate", str(rate), "--quality", quality,
                    "--format", "32f", *extra], check=True, stdout=subprocess.DEVNULL)
    _, y = wavfile.read(dst)
    return y.astype(np.float64)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "morrask-render"))
    parser.add_argument("--quality", default="high", choices=("standard", "high"))
    parser.add_argument("--fuzz", default="1")
    parser.add_argument("--volume", default="1")
    parser.add_argument("--rates", default="22050,32000,48000,88200,96000,192000")
    parser.add_argument("--tone-rates", default="44100,48000,96000",
                        help="host rates of the High-against-Standard comparison by octave band")
    args = parser.parse_args()

    rate0, riff = wavfile.read(os.path.join(ROOT, "assets", "demo", "riff.wav"))
    riff = riff.astype(np.float64) / 32768.0
    assert rate0 == MODEL_RATE
    knobs = ("--fuzz", args.fuzz, "--volume", args.volume)

    with tempfile.TemporaryDirectory() as work:
        reference = render(args.render, riff, MODEL_RATE, args.quality, work, knobs)
        print(f"quality {args.quality}, fuzz {args.fuzz}, volume {args.volume}: pre-emphasised ESR against 44.1 kHz")
        for rate in (int(r) for r in args.rates.split(",")):
            y = resample(render(args.render, resample(riff, MODEL_RATE, rate), rate, args.quality, work, knobs),
                         rate, MODEL_RATE)[: len(reference)]
            ref = reference[: len(y)]
            if rate < MODEL_RATE:
                cutoff = 0.45 * rate
                ref, y = lowpass(ref, MODEL_RATE, cutoff), lowpass(y, MODEL_RATE, cutoff)
            skip = MODEL_RATE // 10   # the start, where the resamplers' histories differ
            print(f"  {rate:>6} Hz: {100 * esr(ref[skip:], y[skip:]):.3f} %")

        # The tone balance of the whole chain by octave bands (the conversion's own round trip is
        # measured by the unit tests, with the network replaced by the identity).
        rate = 48000
        y = resample(render(args.render, resample(riff, MODEL_RATE, rate), rate, args.quality, work, knobs),
                     rate, MODEL_RATE)[: len(reference)]
        print("  level against 44.1 kHz by octave band at 48 kHz (dB):")
        print_band_levels(reference[: len(y)], y, MODEL_RATE)

        # High against Standard at the same host rate, both as the host hears them.
        for rate in (int(r) for r in args.tone_rates.split(",") if r):
            x = resample(riff, MODEL_RATE, rate)
            standard = render(args.render, x, rate, "standard", work, knobs)
            high = render(args.render, x, rate, "high", work, knobs)
            # Each quality has its own latency; align on the cross-correlation's peak.
            lag = int(np.argmax(signal.correlate(high, standard, mode="full", method="fft"))) - (len(standard) - 1)
            high = high[lag:] if lag >= 0 else np.concatenate((np.zeros(-lag), high))
            n = min(len(high), len(standard))
            print(f"  High against Standard by octave band at {rate} Hz (dB, High {lag:+d} samples):")
            print_band_levels(standard[rate // 10:n], high[rate // 10:n], rate, top=8000)
    return 0


def print_band_levels(reference, y, rate, top=16000):
    """Level of y against reference in octave bands, by centre frequency up to top."""
    f, p_ref = signal.welch(reference, rate, nperseg=8192 * max(1, rate // 44100))
    _, p_y = signal.welch(y, rate, nperseg=8192 * max(1, rate // 44100))
    for centre in (63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000):
        if centre > top:
            break
        band = (f >= centre / np.sqrt(2)) & (f < centre * np.sqrt(2))
        print(f"    {centre:>5} Hz: {10 * np.log10(p_y[band].sum() / p_ref[band].sum()):+.3f}")


if __name__ == "__main__":
    sys.exit(main())

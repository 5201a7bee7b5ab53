#!/usr/bin/env python3
"""Measures the pedal's aliasing-to-signal ratio through the built renderer.

A fuzz makes harmonics far above the host band; whatever part of them folds back lands between
the tone's harmonics. For each test tone (E2..E6, each rounded to a whole hertz so that, over one
second, the tone, all its harmonics and everything folded from them lie exactly on DFT bins):
render the tone at the host rate, let the pedal settle, take one second, Blackman window, and
compare the energy away from the tone's harmonics with the energy on them (each harmonic's main
lobe, +-3 bins; the bins below 20 Hz count as neither, so a slow settling drift is not taken for
aliasing). The ratio in dB: lower is cleaner.

All tones of one host rate go through one render, one after the other, each with SETTLE seconds
to reach its steady state (the circuit's coupling and bypass time constants decay in a few
hundred milliseconds).

usage: /usr/bin/python3 bench/aliasing_check.py [--render build/morrask-render]
           [--rates 44100,48000,96000] [--fuzz 1,0.5] [--quality standard,high] [--level-db -6]
           [--json OUT.json]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Guitar E strings and their octaves: E2 .. E6, rounded to whole hertz (on a bin of a 1 s DFT).
TONES_HZ = {"E2": 82, "E3": 165, "E4": 330, "E5": 659, "E6": 1319}
SETTLE = 1.0        # seconds before the analysed second
LOBE = 3            # bins either side of a harmonic that belong to it (Blackman: exactly 2 on-bin)
LOW_CUT_HZ = 20     # below this, neither signal nor aliasing


def tone_train(rate, level_db, tones=TONES_HZ):
    """All tones back to back, each SETTLE + 1 s long with a 5 ms fade-in; returns the signal and
    where each tone's analysed second starts."""
    n_settle, n = int(SETTLE * rate), int(rate)
    amp = 10 ** (level_db / 20)
    t = np.arange(n_settle + n) / rate
    fade = np.minimum(1.0, t / 0.005)
    parts, starts = [], {}
    for i, (name, f) in enumerate(tones.items()):
        parts.append(amp * fade * np.sin(2 * np.pi * f * t))
        starts[name] = i * (n_settle + n) + n_settle
    return np.concatenate(parts), starts


def aliasing_to_signal_db(y, rate, f0):
    """Energy away from f0's harmonics against energy on them, in dB, over one second of y."""
    n = int(rate)
    assert len(y) == n
    power = np.abs(np.fft.rfft(y * signal.windows.blackman(n, sym=False))) ** 2
    bins = np.arange(len(power))          # 1 Hz per bin
    dist = np.abs(bins - f0 * np.round(bins / f0))   # distance to the nearest harmonic (or DC)
    on = (dist <= LOBE) & (bins >= f0 - LOBE)
    away = ~on & (bins >= LOW_CUT_HZ)
    return 10 * np.log10(power[away].sum() / power[on].sum())


def closest_fold_bins(f0, model_rate, folds=3):
    """How close (in bins) the images of f0's harmonics folded once to `folds` times at the
    network's rate come to a harmonic: an image within a main lobe would count as signal.
    (Harmonics folded more often are far too weak to matter.)"""
    k = np.arange(1, int((folds + 0.5) * model_rate // f0) + 1) * f0
    k = k[k > model_rate / 2]
    folded = np.abs(k - model_rate * np.round(k / model_rate))
    return int(np.min(np.abs(folded - f0 * np.round(folded / f0))))


def render(tool, x, rate, fuzz, volume, quality, workdir):
    src = os.path.join(workdir, f"tones_{rate}.wav")
    dst = os.path.join(workdir, f"out_{rate}_{fuzz}_{quality}.wav")
    if not os.path.exists(src):
        wavfile.write(src, int(rate), x.astype(np.float32))
    subprocess.run([tool, "--in", src, "--out", dst, "--rate", str(rate), "--fuzz", str(fuzz),
                    "--volume", str(volume), "--quality", quality, "--format", "32f"],
                   check=True, stdout=subprocess.DEVNULL)
    r, y = wavfile.read(dst)
    assert r == rate
    return y.astype(np.float64) if y.ndim == 1 else y[:, 0].astype(np.float64)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "morrask-render"))
    parser.add_argument("--rates", default="44100,48000,96000")
    parser.add_argument("--fuzz", default="1,0.5")
    parser.add_argument("--volume", default="1")
    parser.add_argument("--quality", default="standard,high")
    parser.add_argument("--level-db", type=float, default=-6.0, help="tone peak level, dB full scale")
    parser.add_argument("--per-tone", action="store_true", help="print every tone's figure")
    parser.add_argument("--json", help="also write the figures here: quality -> rate -> fuzz -> "
                                       "median, worst and per tone (dB)")
    args = parser.parse_args()

    rates = [int(r) for r in args.rates.split(",")]
    for model_rate in (44100, 88200, 176400):  # images must land clear of the harmonics' lobes
        for name, f0 in TONES_HZ.items():
            d = closest_fold_bins(f0, model_rate)
            if d <= LOBE:
                print(f"warning: {name}: an image folded at {model_rate} Hz lies {d} bins from a harmonic")
    print(f"aliasing-to-signal ratio (dB), tones {', '.join(TONES_HZ)} at {args.level_db:g} dBFS, "
          f"volume {args.volume}")
    print(f"{'quality':>9} {'rate':>6} {'fuzz':>5} {'median':>7} {'worst':>7}" + ("  per tone" if args.per_tone else ""))
    overall, figures = {}, {}
    with tempfile.TemporaryDirectory() as work:
        for quality in args.quality.split(","):
            for rate in rates:
                x, starts = tone_train(rate, args.level_db)
                for fuzz in args.fuzz.split(","):
                    y = render(args.render, x, rate, fuzz, args.volume, quality, work)
                    ratios = {nm: aliasing_to_signal_db(y[s:s + rate], rate, TONES_HZ[nm])
                              for nm, s in starts.items()}
                    v = np.array(list(ratios.values()))
                    overall.setdefault(quality, []).extend(v)
                    figures.setdefault(quality, {}).setdefault(str(rate), {})[fuzz] = {
                        "median": float(np.median(v)), "worst": float(v.max()),
                        "tones": {nm: float(r) for nm, r in ratios.items()}}
                    print(f"{quality:>9} {rate:>6} {fuzz:>5} {np.median(v):7.1f} {v.max():7.1f}"
                          + ("  " + " ".join(f"{nm} {r:.1f}" for nm, r in ratios.items())
                             if args.per_tone else ""), flush=True)
    for quality, v in overall.items():
        print(f"{quality}: all rates and settings: median {np.median(v):.1f} dB, worst {np.max(v):.1f} dB")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())

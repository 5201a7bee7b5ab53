#!/usr/bin/env python3
"""Measures the pedal's DC and slow wander while it plays, through the built renderer, against the
circuit's.

The test clips at the loudest input level (tools/model's test data at 44.1 kHz: the circuit's
output is the reference) go through the renderer at each host rate and quality, Volume 1 (0 dB
into the network), 100 % wet. Over the seconds each clip plays, the output's mean is its DC, and
the wander is how far its part below 5 Hz (2nd-order Butterworth, zero phase) strays from that
mean; the worst clip of each is shown, beside the circuit's on the same clips.

usage: /usr/bin/python3 bench/drift_check.py [--render build/morrask-render]
           [--data tools/model/work/data] [--rates 44100,48000,96000] [--fuzz 1,0.5]
           [--quality standard,high]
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
sys.path.insert(0, os.path.join(ROOT, "tools", "model"))
from measures import dc_and_wander as drift  # noqa: E402
from settings import knob_key  # noqa: E402

POST_DB = -6.0  # keeps the fuzz's peaks inside the renderer's 24-bit output


def render(renderer, x, rate, fuzz, quality):
    with tempfile.TemporaryDirectory() as td:
        src, dst = os.path.join(td, "in.wav"), os.path.join(td, "out.wav")
        wavfile.write(src, rate, x.astype(np.float32))
        subprocess.run([renderer, "--in", src, "--out", dst, "--volume", "1", "--fuzz", str(fuzz),
                        "--pregain", "0", "--postgain", str(POST_DB), "--mix", "100",
                        "--rate", str(rate), "--quality", quality],
                       check=True, stdout=subprocess.DEVNULL)
        sr, y = wavfile.read(dst)
    assert sr == rate
    y = y.astype(np.float64) / 2 ** 31
    return (y[:, 0] if y.ndim == 2 else y) / 10 ** (POST_DB / 20)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--render", default=os.path.join(ROOT, "build", "morrask-render"))
    ap.add_argument("--data", default=os.path.join(ROOT, "tools", "model", "work", "data"))
    ap.add_argument("--rates", default="44100,48000,96000")
    ap.add_argument("--fuzz", default="1,0.5")
    ap.add_argument("--quality", default="standard,high")
    a = ap.parse_args()
    print("| quality | host rate | Fuzz | DC (worst clip) | circuit | wander below 5 Hz | circuit |")
    print("|---|---|---|---|---|---|---|")
    for fuzz in [float(f) for f in a.fuzz.split(",")]:
        d = np.load(os.path.join(a.data, f"test_{knob_key(fuzz)}.npz"))
        sel = np.where(np.isclose(d["level_db"], d["level_db"].max()))[0]
        ref = [drift(d["y"][i].astype(np.float64), 44100) for i in sel]
        ref_dc, ref_w = max((r[0] for r in ref), key=abs), max(r[1] for r in ref)
        for quality in a.quality.split(","):
            for rate in [int(r) for r in a.rates.split(",")]:
                res = []
                for i in sel:
                    x = d["x"][i].astype(np.float64)
                    if rate != 44100:
                        r = Fraction(rate, 44100)
                        x = signal.resample_poly(x, r.numerator, r.denominator)
                    res.append(drift(render(a.render, x, rate, fuzz, quality), rate))
                dc, w = max((r[0] for r in res), key=abs), max(r[1] for r in res)
                print(f"| {quality} | {rate} | {fuzz:g} | {dc:+.1e} | {ref_dc:+.1e} | {w:.4f} | {ref_w:.4f} |",
                      flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Aliasing of the circuit targets themselves: the tone train of bench/aliasing_check.py (E2-E6,
-6 dB) through the simulated circuit at a model rate, recorded exactly as the training targets
are (circuit.simulate), brought to 44.1 kHz as aliasing.py brings a network's output, and scored
per tone. Whatever a target folds into the host band, a network trained on it learns.

usage: /usr/bin/python3 target_aliasing.py [--rates 44100,88200] [--fuzz 1,0.5] [--out file.json]
"""

import argparse
import json
import os
import sys
import time
from multiprocessing import Pool

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench"))
import aliasing_check as ac  # noqa: E402
import circuit  # noqa: E402
from measures import to_host  # noqa: E402
import simulate  # noqa: E402

FS = circuit.FS


def score(y, rate, starts):
    """{tone: aliasing-to-signal dB} of an output at the model rate."""
    factor = int(round(rate / FS))
    y = to_host(np.asarray(y, np.float64), rate)
    return {n: float(ac.aliasing_to_signal_db(y[s // factor:s // factor + FS], FS, ac.TONES_HZ[n]))
            for n, s in starts.items()}


def measure(args):
    rate, fuzz, oversample, clean = args
    x, starts = ac.tone_train(rate, -6.0)
    t0 = time.time()
    y = circuit.simulate(x, fuzz, oversample=oversample, rate=rate, clean_band=clean)
    r = score(y, rate, starts)
    return {"rate": rate, "fuzz": fuzz, "oversample": oversample, "clean_band": clean, "tones_db": r,
            "median_db": float(np.median(list(r.values()))), "worst_db": float(np.max(list(r.values()))),
            "wall_seconds": time.time() - t0}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rates", default="44100,88200")
    p.add_argument("--fuzz", default="1,0.5")
    p.add_argument("--oversample", type=int, default=None, help="solver steps per sample (default: simulate.py's)")
    p.add_argument("--clean-band", action="store_true", help="44.1 kHz: simulate.py --clean-band's filter")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--out", default=None)
    a = p.parse_args()
    jobs = [(int(r), float(f), a.oversample or simulate.default_oversample(int(r)), a.clean_band)
            for r in a.rates.split(",") for f in a.fuzz.split(",")]
    with Pool(a.jobs) as pool:
        res = pool.map(measure, jobs)
    for r in res:
        print(f"{r['rate']} Hz Fuzz {r['fuzz']}: median {r['median_db']:.1f} worst {r['worst_db']:.1f} dB "
              + " ".join(f"{n}:{v:.1f}" for n, v in r["tones_db"].items()) + f" ({r['wall_seconds']:.0f} s)",
              flush=True)
    if a.out:
        with open(a.out, "w") as f:
            json.dump(res, f, indent=1)


if __name__ == "__main__":
    main()

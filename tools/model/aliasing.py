#!/usr/bin/env python3
"""Aliasing of checkpoints, measured on the network alone: the oversampled network runs the
tone train of bench/aliasing_check.py at its own rate, the output is brought down to 44.1 kHz
with a long linear-phase low-pass (as the plug-in's return filter, which stops at the host's
Nyquist frequency) and each tone is scored as there. Agrees with the plug-in measured through
the renderer to 0.1 dB, without building it: for watching a training run.

usage: /usr/bin/python3 aliasing.py work/r88200/ckpt/best.pt [more checkpoints...]
"""

import argparse
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench"))
import aliasing_check as ac  # noqa: E402
from measures import to_host  # noqa: E402
from net import FuzzNet  # noqa: E402
from pipeline import FS, make_input  # noqa: E402  (one torch thread, as pipeline sets)


def measure(model, rate, fuzz, level_db=-6.0):
    """Median and worst aliasing-to-signal ratio (dB) over the test tones at one Fuzz setting."""
    factor = int(round(rate / FS))
    x, starts = ac.tone_train(rate, level_db)
    with torch.no_grad():
        y, _ = model(torch.from_numpy(make_input(x.astype(np.float32), fuzz)[None]))
    y = y[0].numpy().astype(np.float64)
    y = to_host(y, rate)
    r = [ac.aliasing_to_signal_db(y[s // factor:s // factor + FS], FS, ac.TONES_HZ[n]) for n, s in starts.items()]
    return float(np.median(r)), float(np.max(r))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("ckpt", nargs="+")
    p.add_argument("--fuzz", default="1,0.5")
    a = p.parse_args()
    for path in a.ckpt:
        ck = torch.load(path)
        rate = ck["state"].get("rate", FS)
        if rate <= FS:
            raise SystemExit(f"{path}: a {rate} Hz network, not an oversampled one")
        model = FuzzNet()
        model.load_state_dict(ck["model"])  # best.pt holds the averaged weights it validated
        model.eval()
        scores = " | ".join("Fuzz {}: median {:.1f} worst {:.1f}".format(f, *measure(model, rate, float(f)))
                            for f in a.fuzz.split(","))
        print(f"{path} (step {ck['state']['steps']}): {scores}", flush=True)


if __name__ == "__main__":
    main()

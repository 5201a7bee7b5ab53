#!/usr/bin/python3
"""End-to-end check of the shipped weights: the built plug-in against PyTorch.

Renders a held-out test clip through the VST3 build with the command-line
renderer (Volume 1 = 0 dB into the network, Fuzz at the held-out setting, 100 %
wet, at the network's own rate so that it runs directly: 44.1 kHz in Standard
quality, 88.2 kHz in High for the oversampled network) and compares the result with the
PyTorch model loaded from the same weight file, started from the resting state the plug-in starts
from and followed by the plug-in's DC blocker (the same
high-pass, its corner read from engine/DcBlocker.h). The post gain of -6 dB keeps the
fuzz's peaks inside the renderer's 24-bit output; the comparison undoes it.
Writes the figures into export_check.json's "plugin" entry.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import torch  # noqa: E402
from scipy.io import wavfile  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from measures import dc_blocked  # noqa: E402
from pipeline import FS, data_rate, make_input, model_from_file, weights_path  # noqa: E402
from settings import HELD_OUT_KNOBS, knob_key  # noqa: E402

torch.set_num_threads(1)
# A fuzz's edges amplify the last bits: the step's rounding (its polynomial exponential, fused
# multiply-adds at the wider levels) moves a few edges of a loud clip by a fraction of a sample, up
# to about 1e-3 at those samples, while the difference's energy stays near 1e-10 of the signal's.
BOUND = 2e-3        # largest allowed |plug-in - torch| (1 V full scale)
ENERGY_BOUND = 1e-8  # largest allowed energy of the difference against the signal's
POST_DB = -6.0
SETTLE_S = 10.0  # silence before the clip, for the network to reach its resting state


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--renderer", default=os.path.join(ROOT, "build", "morrask-render"))
    ap.add_argument("--weights", default=None, help="default: the shipped weights at the data's rate")
    ap.add_argument("--data", default=os.path.join(HERE, "work", "data"))
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--check-out", default=os.path.join(HERE, "work", "export_check.json"))
    a = ap.parse_args()
    if not os.access(a.renderer, os.X_OK):
        sys.exit(f"no renderer at {a.renderer}: build the plug-in first (tools/demo.sh)")

    rate = data_rate(a.data)
    weights = a.weights or weights_path(rate)
    k = HELD_OUT_KNOBS[0]
    d = np.load(os.path.join(a.data, f"test_{knob_key(k)}.npz"))
    i = int(np.argmax(d["level_db"]))  # 0 dB: the most nonlinear case
    n = int(a.seconds * rate)
    x = d["x"][i, :n].astype(np.float32)
    model = model_from_file(weights)
    with torch.no_grad():
        # The plug-in starts at the network's resting state for the setting and takes the resting
        # output off every sample: settle on silence first.
        silence = torch.from_numpy(make_input(np.zeros(int(SETTLE_S * rate), np.float32), k))[None]
        rest, h = model(silence)
        yt, _ = model(torch.from_numpy(make_input(x, k))[None], h)
    yt = yt[0].numpy().astype(np.float64) - float(rest[0, -1])
    yt = dc_blocked(yt, rate)

    with tempfile.TemporaryDirectory() as td:
        src, dst = os.path.join(td, "in.wav"), os.path.join(td, "out.wav")
        wavfile.write(src, rate, x)  # 32-bit float: the input reaches the plug-in unchanged
        subprocess.run([a.renderer, "--in", src, "--out", dst, "--volume", "1", "--fuzz", str(k),
                        "--pregain", "0", "--postgain", str(POST_DB), "--mix", "100", "--rate", str(rate),
                        "--quality", "standard" if rate == FS else "high"],
                       check=True, stdout=subprocess.DEVNULL)
        sr, yp = wavfile.read(dst)
    assert sr == rate
    yp = yp.astype(np.float64) / 2 ** 31  # scipy reads 24-bit WAV into the top of int32
    if yp.ndim == 2:
        yp = yp[:, 0]
    yp = yp[:n] / 10 ** (POST_DB / 20)
    diff = float(np.max(np.abs(yp - yt)))
    energy = float(np.sum((yp - yt) ** 2) / np.sum(yt ** 2))
    res = {"clip": str(d["names"][i]), "level_db": float(d["level_db"][i]), "knob": k, "samples": n,
           "max_abs_diff": diff, "bound": BOUND,
           "difference_energy": energy, "energy_bound": ENERGY_BOUND, "post_gain_db": POST_DB}
    check = json.load(open(a.check_out)) if os.path.exists(a.check_out) else {}
    check["plugin"] = res
    json.dump(check, open(a.check_out, "w"), indent=1)
    print(json.dumps(res, indent=1))
    if not (diff <= BOUND and energy <= ENERGY_BOUND):
        sys.exit(f"plug-in check failed: max |plug-in - torch| = {diff:g} (bound {BOUND:g}), "
                 f"difference energy {energy:g} (bound {ENERGY_BOUND:g})")


if __name__ == "__main__":
    main()

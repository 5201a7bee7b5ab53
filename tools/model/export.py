#!/usr/bin/python3
"""Export the best checkpoint as the plug-in's weight file and check it end to end.

Writes assets/grimbox_gru32_2.bin (3489 little-endian float32, 13956 bytes), then
reads the file back into an independent single-precision numpy implementation of
the network step and runs it on a held-out test clip at the held-out Fuzz setting,
comparing against the PyTorch model. The result goes to work/export_check.json;
the script fails if the largest difference exceeds BOUND.
"""
import argparse
import json
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from net import FuzzNet, export, load_flat, numpy_forward, N_VALUES  # noqa: E402
from settings import HELD_OUT_KNOBS, knob_key  # noqa: E402
from train import make_input  # noqa: E402

torch.set_num_threads(1)
BOUND = 1e-4  # largest allowed |numpy - torch| on the output (1 V full scale)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(HERE, "work", "ckpt", "best.pt"))
    ap.add_argument("--out", default=os.path.join(ROOT, "assets", "grimbox_gru32_2.bin"))
    ap.add_argument("--data", default=os.path.join(HERE, "work", "data"))
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--check-out", default=os.path.join(HERE, "work", "export_check.json"))
    a = ap.parse_args()
    model = FuzzNet()
    ck = torch.load(a.ckpt)
    model.load_state_dict(ck["model"])
    model.eval()
    os.makedirs(os.path.dirname(a.out), exist_ok=True)
    export(model, a.out)
    assert os.path.getsize(a.out) == 4 * N_VALUES
    flat = load_flat(a.out)

    k = HELD_OUT_KNOBS[0]
    d = np.load(os.path.join(a.data, f"test_{knob_key(k)}.npz"))
    i = int(np.argmax(d["level_db"]))  # loudest level: the most nonlinear case
    n = int(a.seconds * 44100)
    inp = make_input(d["x"][i, :n], k)
    with torch.no_grad():
        yt, _ = model(torch.from_numpy(inp)[None])
    yt = yt[0].numpy()
    yn = numpy_forward(flat, inp)
    diff = float(np.max(np.abs(yt - yn)))
    res = {"clip": str(d["names"][i]), "level_db": float(d["level_db"][i]), "knob": k,
           "samples": n, "max_abs_diff": diff, "rms_out": float(np.sqrt(np.mean(yt ** 2))),
           "bound": BOUND, "file_bytes": os.path.getsize(a.out),
           "train_minutes": ck["state"]["train_seconds"] / 60,
           "cpu_minutes": ck["state"].get("cpu_seconds", 0.0) / 60,
           "val_esr_preemph_mean": ck["state"]["best_val"],
           "warm_start_minutes": ck["state"].get("warm_start_minutes")}
    json.dump(res, open(a.check_out, "w"), indent=1)
    print(json.dumps(res, indent=1))
    if not diff <= BOUND:
        sys.exit(f"export check failed: max |numpy - torch| = {diff:g} > {BOUND:g}")


if __name__ == "__main__":
    main()

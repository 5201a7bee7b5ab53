"""The weight file the plug-in loads, written from a checkpoint and checked against PyTorch."""
import os

import numpy as np
import torch

from net import FuzzNet, N_VALUES, export, load_flat, numpy_forward
from paths import FS, data_rate
from runs import checkpoint_runs
from settings import HELD_OUT_KNOBS, knob_key
from windows import make_input


EXPORT_BOUND = 1e-4  # largest allowed |numpy - torch| on the output (1 V full scale)


def export_checked(ckpt, out, data, seconds=3.0):
    """Writes the checkpoint's weights as the plug-in's weight file (3489 little-endian float32),
    then reads the file back into the independent numpy step and runs it on a held-out test clip
    at the held-out Fuzz setting and the loudest level against PyTorch. Returns the check (it
    passes when max_abs_diff is within bound)."""
    model = FuzzNet()
    ck = torch.load(ckpt)
    model.load_state_dict(ck["model"])
    model.eval()
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    export(model, out)
    assert os.path.getsize(out) == 4 * N_VALUES
    flat = load_flat(out)

    k = HELD_OUT_KNOBS[0]
    d = np.load(os.path.join(data, f"test_{knob_key(k)}.npz"))
    i = int(np.argmax(d["level_db"]))  # loudest level: the most nonlinear case
    rate = data_rate(data)
    n = int(seconds * rate)
    inp = make_input(d["x"][i, :n], k)
    with torch.no_grad():
        yt, _ = model(torch.from_numpy(inp)[None])
    yt = yt[0].numpy()
    diff = float(np.max(np.abs(yt - numpy_forward(flat, inp))))
    st = ck["state"]
    res = {"rate": rate, "clip": str(d["names"][i]), "level_db": float(d["level_db"][i]), "knob": k,
           "samples": n, "max_abs_diff": diff, "rms_out": float(np.sqrt(np.mean(yt ** 2))),
           "bound": EXPORT_BOUND, "file_bytes": os.path.getsize(out),
           "train_minutes": st["train_seconds"] / 60, "cpu_minutes": st.get("cpu_seconds", 0.0) / 60,
           "steps": st["steps"], "val_esr_preemph_mean": st["best_val"],
           "warm_start_minutes": st.get("warm_start_minutes"), "init": st.get("init"),
           "runs": checkpoint_runs(st) if rate == FS else st.get("runs", [])}
    return res

#!/usr/bin/python3
"""Where a network's 46 ms windows pass a bound (20 %) at one setting, and what its state does there.

For every such window: the input's level over the half second before it (is the passage loud and
sustained?), the window's ESR when the network starts from rest a short time before it instead of
at the segment's start (does the fault come from what the state carries over long stretches?), and
the units whose state differs most between the two runs at the window, with their update gates
(a unit whose gate stays near 1 keeps its state for thousands of samples).

    dropouts.py --weights W --data D [--split test --fuzz 1.0 --level 0] [--out work/dropouts.json]
"""
import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pipeline  # noqa: E402,F401  (one thread)
import torch  # noqa: E402

import circuit  # noqa: E402
from clipset import load_segments  # noqa: E402
from inference import model_from_file  # noqa: E402
from paths import FS, WORK, data_rate  # noqa: E402
from settings import knob_key  # noqa: E402
from windows import make_input  # noqa: E402

RESTARTS_MS = (23.0, 100.0, 300.0, 1000.0)


def window_esr(t, p):
    t, p = circuit.preemph(np.asarray(t, np.float64)), circuit.preemph(np.asarray(p, np.float64))
    return float(np.sum((t - p) ** 2) / max(np.sum(t ** 2), 1e-30))


@torch.no_grad()
def states(model, x, knob, h=None):
    """Hidden states [time, 32], update gates [time, 32] and output [time] over x from h."""
    inp = torch.from_numpy(make_input(x, knob))[None]
    o, _ = model.gru(inp, h)
    y = model.lin(o)[0, :, 0].numpy()
    g = model.gru
    H = o.shape[-1]
    prev = torch.cat([torch.zeros_like(o[:, :1]) if h is None else h.transpose(0, 1), o[:, :-1]], 1)
    gi = inp @ g.weight_ih_l0[H:2 * H].T + g.bias_ih_l0[H:2 * H]
    gh = prev @ g.weight_hh_l0[H:2 * H].T + g.bias_hh_l0[H:2 * H]
    return o[0].numpy(), torch.sigmoid(gi + gh)[0].numpy(), y


def analyse(weights, data, split, knob, level, bound=0.2):
    fs = data_rate(data)
    d = load_segments(os.path.join(data, f"{split}_{knob_key(knob)}.npz"), fs)
    model = model_from_file(weights)
    win = 2048 * fs // FS
    found = []
    for i in np.where(np.isclose(d["level_db"], level))[0]:
        x, y = d["x"][i], d["y"][i].astype(np.float64)
        h, z, p = states(model, x, knob)
        t_pe = circuit.preemph(y)
        e_pe = t_pe - circuit.preemph(p)
        n = len(y) // win
        te = (t_pe[:n * win] ** 2).reshape(n, win).sum(1)
        ee = (e_pe[:n * win] ** 2).reshape(n, win).sum(1)
        keep = te > 0.01 * te.mean()
        for j in np.where(keep & (ee > bound * te))[0]:
            s0 = j * win
            before = x[max(0, s0 - fs // 2):s0]
            r = {"segment": str(d["names"][i]), "at_s": s0 / fs, "esr": float(ee[j] / te[j]),
                 "input_rms_db_500ms_before": float(20 * np.log10(np.sqrt(np.mean(before ** 2)) + 1e-12)),
                 "input_rms_db_window": float(20 * np.log10(np.sqrt(np.mean(x[s0:s0 + win] ** 2)) + 1e-12)),
                 "output_swing_ratio": float(np.ptp(p[s0:s0 + win]) / max(np.ptp(y[s0:s0 + win]), 1e-12)),
                 "restart": {}}
            for ms in RESTARTS_MS:
                a = max(0, s0 - int(ms * fs / 1000))
                hr, _, pr = states(model, x[a:s0 + win], knob)
                r["restart"][f"{ms:g}ms"] = window_esr(y[s0:s0 + win], pr[s0 - a:])
                if ms == RESTARTS_MS[0]:
                    diff = np.abs(h[s0:s0 + win] - hr[s0 - a:]).mean(0)
            top = np.argsort(diff)[::-1][:4]
            r["units_most_apart"] = [{"unit": int(u), "state_diff": float(diff[u]),
                                      "state_full_run": float(h[s0:s0 + win, u].mean()),
                                      "update_gate": float(z[s0:s0 + win, u].mean())} for u in top]
            found.append(r)
    zs = []
    for i in np.where(np.isclose(d["level_db"], level))[0][:1]:
        _, z, _ = states(model, d["x"][i], knob)
        zs = z.mean(0)
    slow = [{"unit": int(u), "update_gate": float(zs[u]), "memory_ms": float(1000 / fs / max(1 - zs[u], 1e-9))}
            for u in np.argsort(zs)[::-1][:6]]
    return {"split": split, "fuzz": knob, "level_db": level, "bound": bound, "rate": fs,
            "windows_over_bound": found, "slowest_units": slow}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--weights", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--split", default="test")
    ap.add_argument("--fuzz", type=float, default=1.0)
    ap.add_argument("--level", type=float, default=0.0)
    ap.add_argument("--bound", type=float, default=0.2)
    ap.add_argument("--out", default=os.path.join(WORK, "dropouts.json"))
    a = ap.parse_args()
    r = analyse(a.weights, a.data, a.split, a.fuzz, a.level, a.bound)
    json.dump(r, open(a.out, "w"), indent=1)
    for w in r["windows_over_bound"]:
        print(f"{w['segment']} {w['at_s']:.2f} s: {100 * w['esr']:.1f} %, input {w['input_rms_db_500ms_before']:.1f} dB "
              f"before, swing {w['output_swing_ratio']:.2f}; from rest " +
              ", ".join(f"{k} before: {100 * v:.1f} %" for k, v in w["restart"].items()) +
              "; units " + ", ".join(f"{u['unit']} (z {u['update_gate']:.3f})" for u in w["units_most_apart"]))
    print("slowest units", r["slowest_units"])


if __name__ == "__main__":
    main()

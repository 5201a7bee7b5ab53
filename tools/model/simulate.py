#!/usr/bin/python3
"""Run the DI clips through the simulated circuit at every Fuzz setting.

Each clip becomes one segment: 0.3 s of silence, the clip scaled to its input
level, 0.6 s of silence for the decay tail. Every segment is simulated from the
circuit's operating point, just as the network starts each segment from a zero
state.

With --rate above 44.1 kHz (an oversampled network) the 44.1 kHz DI clips are
first resampled to that rate (band-limited) and the circuit's output is recorded
at it, through the anti-alias filter designed for it (circuit.anti_alias_sos).

Output: work/data/<split>_<knob>.npz with x, y (float32, [segments, samples]),
level_db, clip names and the rate; work/data/convergence.json with the time-step check.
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
import circuit  # noqa: E402
from clipset import read_clips  # noqa: E402
from settings import (TRAIN_KNOBS, HELD_OUT_FAMILY, HELD_OUT_KNOBS, TEST_LEVELS_DB, VAL_LEVELS_DB,  # noqa: E402
                      TRAIN_LEVEL_RANGES_DB, UNSEEN_KNOBS, UNSEEN_LEVELS_DB, knob_key)

FS = circuit.FS
PRE, POST = 0.3, 0.6
STEP_RATE = 88200  # the solver's largest step, 1/88200 s, passed the 8x check at every setting


def default_oversample(rate):
    """Solver steps per sample that keep the largest step at 1/STEP_RATE s."""
    return max(1, int(round(STEP_RATE / rate)))


def at_rate(x, rate):
    """A 44.1 kHz DI clip at the model rate (polyphase, Kaiser-windowed sinc: no images)."""
    if rate == FS:
        return x
    from fractions import Fraction
    from scipy import signal
    r = Fraction(int(rate), FS)
    return signal.resample_poly(np.asarray(x, np.float64), r.numerator, r.denominator,
                                window=("kaiser", 12.0)).astype(np.float32)


def segment(x, level_db, rate=FS):
    g = 10 ** (level_db / 20)
    return np.concatenate([np.zeros(int(PRE * rate)), g * x.astype(np.float64),
                           np.zeros(int(POST * rate))]).astype(np.float32)


def _job(args):
    key, knob, xs, ovs, rate, clean = args
    ys = [circuit.simulate(x, knob, oversample=ovs, rate=rate, clean_band=clean) for x in xs]
    return key, ys


def _conv_job(args):
    name, knob, x, ovs, rate, clean = args
    t0 = time.time()
    y1 = circuit.simulate(x, knob, oversample=ovs, rate=rate, clean_band=clean)
    t1 = time.time()
    y8 = circuit.simulate(x, knob, oversample=8 * ovs, rate=rate, clean_band=clean)
    t8 = time.time()
    return {"segment": name, "knob": knob, "rate": rate, "oversample": ovs, "oversample_fine": 8 * ovs,
            "esr_preemph_1x_vs_8x": circuit.esr(y8, y1, pre=True),
            "esr_plain_1x_vs_8x": circuit.esr(y8, y1, pre=False),
            "seconds_audio": len(x) / rate, "wall_1x": t1 - t0, "wall_8x": t8 - t1}


SPLITS = ("train", "val", "test", "unseen")


def plan_segments(clips, rng):
    """key -> (knob, split, [(clip name, input level dB)]) for every output file.

    Training levels are a stratified draw over each clip group's range, fresh per
    setting; the groups are drawn one after the other, so adding clips to a later
    group leaves the earlier groups' levels (and their simulations) unchanged.
    """
    by = {s: [c["name"] for c in clips if c["split"] == s] for s in SPLITS}
    tagged = {c["name"]: c.get("levels", "full") for c in clips if c["split"] == "train"}
    plans = {}
    train_items = {k: [] for k in TRAIN_KNOBS}
    for group, (lo, hi) in TRAIN_LEVEL_RANGES_DB.items():
        names = [nm for nm in by["train"] if tagged[nm] == group]
        n = len(names)
        for k in TRAIN_KNOBS:
            if not n:
                continue
            lv = lo + (hi - lo) * (np.arange(n) + rng.uniform(0, 1, n)) / n
            rng.shuffle(lv)
            train_items[k] += list(zip(names, lv.tolist()))
    for k in TRAIN_KNOBS:
        plans[f"train_{knob_key(k)}"] = (k, "train", train_items[k])
    nv = len(VAL_LEVELS_DB)
    for k in list(TRAIN_KNOBS) + list(HELD_OUT_KNOBS):
        # each validation clip at two levels half the list apart
        vl = [(nm, VAL_LEVELS_DB[(i + j * nv // 2) % nv]) for j in (0, 1) for i, nm in enumerate(by["val"])]
        plans[f"val_{knob_key(k)}"] = (k, "val", vl)
        tl = [(nm, lv) for nm in by["test"] for lv in TEST_LEVELS_DB]
        plans[f"test_{knob_key(k)}"] = (k, "test", tl)
    for k in UNSEEN_KNOBS:
        if by["unseen"]:
            plans[f"unseen_{knob_key(k)}"] = (k, "unseen", [(nm, lv) for nm in by["unseen"] for lv in UNSEEN_LEVELS_DB])
    return plans


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--di", default=os.path.join(HERE, "work", "di"))
    ap.add_argument("--out", default=os.path.join(HERE, "work", "data"))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--seed", type=int, default=99)
    ap.add_argument("--rate", type=int, default=FS,
                    help="model rate: 44100, or 88200 / 176400 for an oversampled network")
    ap.add_argument("--oversample", type=int, default=None,
                    help="maximum time step = 1/(rate*oversample) s (default: 1/88200 s; "
                         "1/44100 s failed the 8x check at full Fuzz)")
    ap.add_argument("--clean-band", action="store_true",
                    help="44.1 kHz: the anti-alias filter 90 dB down from 22.05 kHz (circuit.BAND_STOP_DB), "
                         "nothing folded into the band, for a network trained on it")
    ap.add_argument("--no-convergence", action="store_true",
                    help="skip the time-step check (a second run of the same data set already did it)")
    ap.add_argument("--clips", type=int, default=0,
                    help="simulate only the first N clips of each split, and only their first "
                         "--clip-seconds (a smoke test or a timing; 0: all)")
    ap.add_argument("--clip-seconds", type=float, default=0.0)
    ap.add_argument("--splits", default=",".join(SPLITS), help="which splits to (re)simulate")
    ap.add_argument("--knobs", default="",
                    help="only these Fuzz settings, e.g. 0,0.5,1 (default: every setting of each split)")
    ap.add_argument("--reuse", action="store_true",
                    help="take segments whose input is unchanged from the existing output files "
                         "instead of simulating them again (only while circuit.py is unchanged)")
    a = ap.parse_args()
    if a.oversample is None:
        a.oversample = default_oversample(a.rate)
    rate = a.rate
    os.makedirs(a.out, exist_ok=True)
    clips = read_clips(a.di, FS, HELD_OUT_FAMILY)
    if a.clips:
        clips = [c for s in SPLITS for c in [c for c in clips if c["split"] == s][:a.clips]]
    rng = np.random.default_rng(a.seed)
    load = {c["name"]: at_rate(np.load(os.path.join(a.di, c["name"] + ".npy")), rate) for c in clips}
    if a.clip_seconds:
        load = {nm: x[:int(a.clip_seconds * rate)] for nm, x in load.items()}
    by = {s: [c["name"] for c in clips if c["split"] == s] for s in SPLITS}
    splits = a.splits.split(",")
    knobs = [float(k) for k in a.knobs.split(",")] if a.knobs else None
    plans = {key: p for key, p in plan_segments(clips, rng).items()
             if p[1] in splits and (knobs is None or any(np.isclose(p[0], knobs)))}
    # segments simulated before: same file, clip, level and step, and the same input samples
    old = {}  # (key, name, level) -> y
    if a.reuse:
        for key, (k, split, items) in plans.items():
            p = os.path.join(a.out, key + ".npz")
            if not os.path.exists(p):
                continue
            d = dict(np.load(p))  # read each array once
            if int(d["oversample"]) != a.oversample or int(d.get("rate", FS)) != rate:
                continue
            stored = {(str(nm), float(lv)): j for j, (nm, lv) in enumerate(zip(d["names"], d["level_db"]))}
            for nm, lv in items:
                j = stored.get((nm, float(np.float32(lv))))
                if j is not None and np.array_equal(d["x"][j], segment(load[nm], lv, rate)):
                    old[(key, nm, lv)] = d["y"][j]
    todo = {key: [(nm, lv) for nm, lv in items if (key, nm, lv) not in old]
            for key, (k, split, items) in plans.items()}

    # split into small jobs so two workers stay busy
    jobs = []
    for key, (k, split, items) in plans.items():
        for i in range(0, len(todo[key]), 4):
            part = todo[key][i:i + 4]
            jobs.append(((key, i), k, [segment(load[nm], lv, rate) for nm, lv in part], a.oversample, rate,
                         a.clean_band))
    print(f"{len(jobs)} jobs; {len(old)} segments reused", flush=True)
    # convergence check: the loudest test segment at Fuzz 0, the held-out setting and Fuzz 1
    tname = by["test"][0]
    conv_seg = segment(load[tname], 0.0, rate)[: int((PRE + 2.0) * rate)]
    conv_jobs = [] if a.no_convergence else [(tname + "@0dB", k, conv_seg, a.oversample, rate, a.clean_band)
                                             for k in (0.0, HELD_OUT_KNOBS[0], 1.0)]

    t0 = time.time()
    results = {}
    with Pool(a.jobs) as pool:
        conv_async = pool.map_async(_conv_job, conv_jobs)
        for n_done, ((key, i), ys) in enumerate(pool.imap_unordered(_job, jobs), 1):
            results[(key, i)] = ys
            print(f"[{time.time()-t0:6.0f}s] {n_done}/{len(jobs)} {key} part {i}", flush=True)
        conv = conv_async.get()
    for key, (k, split, items) in plans.items():
        xs = [segment(load[nm], lv, rate) for nm, lv in items]
        fresh = []
        for i in range(0, len(todo[key]), 4):
            fresh += results[(key, i)]
        fresh = dict(zip(todo[key], fresh))
        ys = [fresh[(nm, lv)] if (nm, lv) in fresh else old[(key, nm, lv)] for nm, lv in items]
        np.savez(os.path.join(a.out, key + ".npz"), x=np.stack(xs), y=np.stack(ys),
                 level_db=np.array([lv for _, lv in items], np.float32),
                 names=np.array([nm for nm, _ in items]), knob=np.float32(k),
                 oversample=np.int32(a.oversample), rate=np.int32(rate), clean_band=np.bool_(a.clean_band))
    bp = circuit.bias_point(0.5)
    cp = os.path.join(a.out, "convergence.json")
    if not conv and os.path.exists(cp):  # keep the check an earlier run of this data set made
        conv = json.load(open(cp)).get("convergence", [])
    info = {"convergence": conv, "clean_band": a.clean_band, "bias_point": bp, "rate": rate, "oversample": a.oversample, "splits": splits,
            "sim_wall_seconds": time.time() - t0}
    json.dump(info, open(os.path.join(a.out, "convergence.json"), "w"), indent=1)
    for c in conv:
        print("convergence", c["knob"], "pre-emph ESR 1x vs 8x =", c["esr_preemph_1x_vs_8x"])
    print("done", time.time() - t0)


if __name__ == "__main__":
    main()

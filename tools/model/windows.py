"""Training data: the simulated segments of each split, the network's input, and the batches of
windows (and of sustained tones) that training draws from them."""
import os

import numpy as np
import torch

from clipset import load_segments
from paths import data_rate
from settings import HELD_OUT_KNOBS, TRAIN_KNOBS, knob_key


def load_split(data, split, knobs, rate):
    """{knob: (x, y, level_db)} of one split at rate; a file missing, empty, at another rate or not
    float32 segments stops the run with a message naming it (clipset.load_segments)."""
    out = {}
    for k in knobs:
        d = load_segments(os.path.join(data, f"{split}_{knob_key(k)}.npz"), rate)
        out[k] = (d["x"], d["y"], d["level_db"])
    return out


def training_data(a, rate):
    """The training segments and the validation ones (training settings, held-out setting),
    validation cut to its first a.val_seconds when that is set."""
    train_data = load_split(a.data, "train", TRAIN_KNOBS, rate)
    val = load_split(a.data, "val", TRAIN_KNOBS, rate)
    val_ho = load_split(a.data, "val", HELD_OUT_KNOBS, rate)
    if a.val_seconds > 0:  # cheaper validation: the head of each segment only
        n = int(a.val_seconds * rate)
        val = {k: (x[:, :n], y[:, :n], lv) for k, (x, y, lv) in val.items()}
        val_ho = {k: (x[:, :n], y[:, :n], lv) for k, (x, y, lv) in val_ho.items()}
    return train_data, val, val_ho


class WindowPlan:
    """How training windows are drawn: the settings and how often each is drawn, each setting's
    segment probabilities, and the window (warm-up + chunks x tbptt samples, fewer chunks when a
    segment is shorter)."""

    def __init__(self, a, train_data):
        knobs = sorted(train_data)
        w = np.array([a.full_fuzz_weight if k == 1.0 else 1.0 for k in knobs])
        w /= w.sum()
        # segments at the top of the input range (the hardest-driven, where edges are dropped)
        # drawn --loud-weight times as often as the others, at the settings from --loud-fuzz up
        seg_p = {}
        for k in knobs:
            lv = train_data[k][2]
            pk = np.where((lv >= a.loud_db) & (k >= a.loud_fuzz), a.loud_weight, 1.0)
            seg_p[k] = pk / pk.sum()
        seg_len = train_data[knobs[0]][0].shape[1]
        chunks = a.chunks
        win = a.warmup + chunks * a.tbptt
        if win > seg_len:
            chunks = max(1, (seg_len - a.warmup) // a.tbptt)
            win = a.warmup + chunks * a.tbptt
        self.knobs, self.knob_p, self.seg_p = knobs, w, seg_p
        self.seg_len, self.chunks, self.win = seg_len, chunks, win
        self.loud_weight = a.loud_weight
        self.starts = None
        if getattr(a, "sustain_weight", 1.0) != 1.0:
            # (segment, start) pairs on a grid of STRIDE samples, those in sustained loud playing
            # drawn sustain_weight times as often (within the segment probabilities above)
            before = int(a.sustain_ms * data_rate(a.data) / 1000)
            self.starts = {k: sustain_starts(train_data[k][0], seg_p[k], a.warmup, win, a.sustain_weight,
                                             a.sustain_db, before) for k in knobs}
            print("windows in sustained loud playing: " + ", ".join(
                f"Fuzz {k:.1f} {100 * v[3]:.0f} %" for k, v in self.starts.items()), flush=True)


STRIDE = 1024


def sustain_starts(x, seg_p, warmup, win, weight, level_db, before):
    """Window starts on a STRIDE grid for every segment of x [segments, samples] and their
    probabilities: seg_p times weight where the input's RMS over the window's trained part and over
    the `before` samples ahead of it reaches level_db (re 1 V), times 1 elsewhere."""
    n_pos = (x.shape[1] - win) // STRIDE + 1
    st = np.arange(n_pos) * STRIDE
    c = np.concatenate([np.zeros((x.shape[0], 1)), np.cumsum(x.astype(np.float64) ** 2, axis=1)], axis=1)

    def rms_db(a, b):
        return 10 * np.log10((c[:, b] - c[:, a]) / np.maximum(b - a, 1) + 1e-20)

    a0 = np.maximum(st + warmup - before, 0)
    loud = (rms_db(st + warmup, st + win) >= level_db) & (rms_db(a0, st + warmup) >= level_db)
    p = seg_p[:, None] * np.where(loud, weight, 1.0) / n_pos
    seg, pos = np.nonzero(np.ones_like(p, bool))
    return seg, st[pos], (p / p.sum()).ravel(), float(loud.mean())


def draw_batch(rng, plan, train_data, batch):
    """batch windows at random settings, segments and positions: network input [batch, win, 2],
    target [batch, win] and the setting numbers drawn (indices into plan.knobs)."""
    knobs, win = plan.knobs, plan.win
    ks = rng.choice(len(knobs), size=batch, p=plan.knob_p)
    xb = np.empty((batch, win, 2), np.float32)
    yb = np.empty((batch, win), np.float32)
    for i, ki in enumerate(ks):
        x, y, _ = train_data[knobs[ki]]
        if plan.starts is not None:
            seg, pos, p, _ = plan.starts[knobs[ki]]
            j = rng.choice(len(p), p=p)
            s, st = seg[j], pos[j]
        else:
            s = rng.choice(x.shape[0], p=plan.seg_p[knobs[ki]]) if plan.loud_weight != 1.0 else rng.integers(x.shape[0])
            st = rng.integers(0, plan.seg_len - win + 1)
        xb[i] = make_input(x[s, st:st + win], knobs[ki])
        yb[i] = y[s, st:st + win]
    return torch.from_numpy(xb), torch.from_numpy(yb), ks


def make_input(x, knob):
    """x: [..., time] audio -> [..., time, 2] (audio, fuzz)."""
    return np.stack([x, np.full_like(x, knob)], axis=-1).astype(np.float32)


def tone_batch(rng, size, period, length, cycles_range=(5, 30), level_db=(-24.0, 0.0)):
    """size sines of length samples, each with a whole number of periods (cycles_range) in every
    period samples, at a random level, phase and training Fuzz setting: [size, length, 2] network
    input and the cycles."""
    cycles = rng.integers(cycles_range[0], cycles_range[1] + 1, size)
    amplitude = 10.0 ** (rng.uniform(*level_db, size) / 20.0)
    fuzz = rng.choice(TRAIN_KNOBS, size)
    n = np.arange(length)
    x = np.empty((size, length, 2), np.float32)
    for i in range(size):
        x[i, :, 0] = amplitude[i] * np.sin(2 * np.pi * cycles[i] * n / period + rng.uniform(0, 2 * np.pi))
        x[i, :, 1] = fuzz[i]
    return torch.from_numpy(x), torch.from_numpy(cycles)

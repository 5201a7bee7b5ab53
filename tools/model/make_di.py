#!/usr/bin/python3
"""Make the guitar-like DI clips used as circuit input.

All material is generated here: MIDI riffs rendered by fluidsynth with the
Debian GM soundfont (clean electric guitar programs, reverb and chorus off),
Karplus-Strong plucked strings, strummed chords, palm mutes, single notes that
decay into silence, a sine sweep, and the playing styles of families.py (bends and
vibrato, slides, double-stops, tremolo picking, high sustained notes, hard and soft
attacks, legato, muted rhythm, swells). Every clip but the test ones is augmented
(families.augment: tilt, level ride, pitch drift); the test clips stay the ones the
earlier reports measured.

The style settings.HELD_OUT_FAMILY is never in train or val: its clips form the
"unseen" split, the unseen-style set.

Every clip is normalised to a peak of 1.0 (= 1 V at the pedal input) and
written as float32 .npy into work/di/<name>.npy, together with
work/di/clips.json that assigns each clip to train, val or test.
"""
import argparse
import json
import os
import subprocess
import tempfile

import numpy as np

import families
from clipset import read_clips
from settings import HELD_OUT_FAMILY

FS = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
HERE = os.path.dirname(os.path.abspath(__file__))


def render_midi(notes, program, seconds, seed):
    """notes: list of (start_s, dur_s, midi_note, velocity). Returns mono float array."""
    import mido

    mid = mido.MidiFile(ticks_per_beat=480)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    tempo = 500000  # 120 bpm: 1 beat = 0.5 s -> 960 ticks per second
    tr.append(mido.MetaMessage("set_tempo", tempo=tempo))
    tr.append(mido.Message("program_change", program=program, channel=0, time=0))
    # reverb / chorus sends off on the channel too
    tr.append(mido.Message("control_change", control=91, value=0, channel=0, time=0))
    tr.append(mido.Message("control_change", control=93, value=0, channel=0, time=0))
    ev = []
    for (st, du, n, v) in notes:
        ev.append((st, 1, mido.Message("note_on", note=int(n), velocity=int(v), channel=0)))
        ev.append((st + du, 0, mido.Message("note_off", note=int(n), velocity=0, channel=0)))
    ev.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for (t, _, m) in ev:
        tick = int(round(t * 960))
        m.time = max(0, tick - now)
        now += m.time
        tr.append(m)
    with tempfile.TemporaryDirectory() as td:
        mp = os.path.join(td, "a.mid")
        wp = os.path.join(td, "a.wav")
        mid.save(mp)
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8",
                        "-r", str(FS), "-F", wp, SOUNDFONT, mp], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        from scipy.io import wavfile
        sr, d = wavfile.read(wp)
    d = d.astype(np.float64)
    if d.ndim == 2:
        d = d.mean(axis=1)
    n = int(seconds * FS)
    out = np.zeros(n)
    out[:min(n, len(d))] = d[:n]
    return out


def ks_pluck_fast(freq, dur, rng, bright=0.5, decay=0.996, pos=None):
    """Vectorised-by-period Karplus-Strong (same recursion, computed a period at a time)."""
    n = int(round(dur * FS))
    L = int(round(FS / freq))
    noise = rng.uniform(-1, 1, L)
    a = 1 - bright
    for i in range(1, L):
        noise[i] = (1 - a) * noise[i] + a * noise[i - 1]
    if pos is not None:
        k = max(1, int(L * pos))
        noise[k:] -= noise[:-k].copy()
    out = np.zeros(n + L)
    out[:L] = noise - noise.mean()
    p = L
    while p < n + L:
        seg = out[p - L:p]
        prev = np.concatenate(([out[p - L - 1] if p - L - 1 >= 0 else 0.0], seg[:-1]))
        m = min(L, n + L - p)
        out[p:p + m] = (decay * 0.5 * (seg + prev))[:m]
        p += L
    return out[L:]


def envelope_mute(x, t_release):
    n = len(x)
    e = np.ones(n)
    r = int(t_release * FS)
    if r < n:
        e[r:] = np.exp(-np.arange(n - r) / (0.008 * FS))
    return x * e


def midi_hz(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def clip_sweep(rng, seconds):
    t = np.arange(int(seconds * FS)) / FS
    f0, f1 = 40.0, 6000.0
    k = np.log(f1 / f0) / seconds
    ph = 2 * np.pi * f0 * (np.exp(k * t) - 1) / k
    env = np.minimum(1, t / 0.05) * np.minimum(1, (seconds - t) / 0.05)
    return np.sin(ph) * env


def clip_ks_riff(rng, seconds, chords=False, mutes=False):
    n = int(seconds * FS)
    out = np.zeros(n)
    t = 0.1
    scale = [40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 71, 74, 76]
    while t < seconds - 0.3:
        dur = rng.choice([0.12, 0.25, 0.25, 0.5, 0.75]) if not mutes else rng.choice([0.1, 0.12, 0.2])
        root = int(rng.choice(scale[:10]))
        notes = [root, root + 7, root + 12] if chords else [int(rng.choice(scale))]
        if chords and rng.random() < 0.5:
            notes = [root, root + 7, root + 12, root + 16, root + 19]
        vel = rng.uniform(0.3, 1.0)
        for j, nn in enumerate(notes):
            st = int((t + j * rng.uniform(0.005, 0.02)) * FS)
            length = min(n - st, int((dur + (1.5 if not mutes else 0.3)) * FS))
            if length <= 0:
                continue
            s = ks_pluck_fast(midi_hz(nn), length / FS, rng, bright=rng.uniform(0.3, 0.95),
                              decay=rng.uniform(0.990, 0.998), pos=rng.uniform(0.08, 0.3))
            if mutes:
                s = s * np.exp(-np.arange(length) / (rng.uniform(0.03, 0.08) * FS))
            else:
                s = envelope_mute(s, dur + rng.uniform(0.0, 1.0))
            out[st:st + length] += vel * s[:length]
        t += dur
    return out


def clip_decay(rng, seconds):
    """A single note or chord left to ring out into silence."""
    n = int(seconds * FS)
    out = np.zeros(n)
    root = int(rng.choice([40, 45, 50, 52, 55, 57, 64]))
    notes = [root] if rng.random() < 0.5 else [root, root + 7, root + 12]
    for j, nn in enumerate(notes):
        st = int((0.05 + 0.015 * j) * FS)
        s = ks_pluck_fast(midi_hz(nn), (n - st) / FS, rng, bright=rng.uniform(0.5, 0.95),
                          decay=rng.uniform(0.993, 0.998), pos=0.15)
        s = s[:n - st] * np.exp(-np.arange(n - st) / (rng.uniform(0.3, 0.8) * FS))
        out[st:] += s
    return out


def midi_riff(rng, seconds, kind):
    notes = []
    t = 0.05
    if kind == "lead":
        prog = int(rng.choice([27, 26]))
        scale = [52, 55, 57, 59, 62, 64, 67, 69, 71, 72, 74, 76, 79]
        while t < seconds - 0.5:
            d = float(rng.choice([0.125, 0.25, 0.25, 0.375, 0.5, 1.0]))
            notes.append((t, d * 0.95, int(rng.choice(scale)), int(rng.integers(60, 127))))
            t += d
    elif kind == "chords":
        prog = int(rng.choice([27, 26, 25]))
        shapes = [[40, 47, 52, 56, 59, 64], [45, 52, 57, 61, 64], [43, 47, 50, 55, 59, 67],
                  [50, 57, 62, 66], [40, 47, 52], [45, 52, 57], [47, 54, 59]]
        while t < seconds - 0.8:
            d = float(rng.choice([0.5, 0.75, 1.0, 1.5]))
            sh = shapes[int(rng.integers(len(shapes)))]
            v = int(rng.integers(50, 127))
            down = rng.random() < 0.7
            for j, nn in enumerate(sh if down else sh[::-1]):
                notes.append((t + 0.012 * j, d * 0.95, nn, v))
            t += d
    elif kind == "mutes":
        prog = 28
        while t < seconds - 0.3:
            d = float(rng.choice([0.125, 0.125, 0.25]))
            root = int(rng.choice([40, 42, 43, 45]))
            v = int(rng.integers(70, 127))
            for nn in ([root, root + 7] if rng.random() < 0.6 else [root]):
                notes.append((t, d * 0.8, nn, v))
            t += d
    else:  # single notes decaying into silence
        prog = int(rng.choice([27, 26, 24]))
        while t < seconds - 1.0:
            notes.append((t, 1.2, int(rng.choice([45, 52, 57, 64, 69])), int(rng.integers(60, 127))))
            t += float(rng.choice([1.5, 2.0]))
    return render_midi(notes, prog, seconds, 0)


def normalise(x):
    x = x - x.mean()
    # gentle DC block (10 Hz)
    from scipy.signal import butter, lfilter
    b, a = butter(1, 10 / (FS / 2), "high")
    x = lfilter(b, a, x)
    p = np.max(np.abs(x))
    return (x / p).astype(np.float32) if p > 0 else x.astype(np.float32)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(HERE, "work", "di"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--seed", type=int, default=1234)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rng = np.random.default_rng(a.seed)
    L = 4.0 if not a.quick else 1.0
    # (kind, generator) - the list is cycled so every split gets every kind
    kinds = ["midi_lead", "midi_chords", "midi_mutes", "ks_riff", "ks_chords", "ks_mutes",
             "midi_single", "ks_decay", "sweep"]
    n_train = 16 if not a.quick else 3
    n_val, n_test = (4, 5) if not a.quick else (1, 1)
    plan = []
    for i in range(n_train):
        plan.append(("train", kinds[i % len(kinds)], "full"))
    val_kinds = ["midi_lead", "ks_chords", "midi_mutes", "ks_decay"]
    test_kinds = ["midi_chords", "ks_riff", "midi_single", "ks_mutes", "midi_lead"]
    plan += [("val", k, None) for k in val_kinds[:n_val]]
    plan += [("test", k, None) for k in test_kinds[:n_test]]
    # more training material, drawn after the validation and test clips so
    # those stay the same clips whatever the amount of training material
    n_more = 32 if not a.quick else 1
    plan += [("train", kinds[i % len(kinds)], "loud") for i in range(n_train, n_train + n_more)]
    # the playing styles, drawn after all the above from their own seeds, so the earlier clips
    # stay the same; the held-out style only in the unseen-style set
    styles = [f for f in families.FAMILIES if f != HELD_OUT_FAMILY]
    per_style = 2 if not a.quick else 0
    plan += [("train", f, ("full", "loud")[j % 2]) for j in range(per_style) for f in styles]
    if a.quick:
        plan.append(("train", styles[0], "full"))
    plan += [("val", f, None) for f in (["high_sustain", "double_stops"] if not a.quick else [])]
    plan += [("unseen", HELD_OUT_FAMILY, None)] * (6 if not a.quick else 1)
    clips = []
    for i, (split, kind, levels) in enumerate(plan):
        own = np.random.default_rng([a.seed, i])  # the styles' and augmentation's draws
        if kind in families.FAMILIES:
            x = families.FAMILIES[kind](own, L)
        elif kind.startswith("midi_"):
            x = midi_riff(rng, L, kind[5:])
        elif kind == "ks_riff":
            x = clip_ks_riff(rng, L)
        elif kind == "ks_chords":
            x = clip_ks_riff(rng, L, chords=True)
        elif kind == "ks_mutes":
            x = clip_ks_riff(rng, L, mutes=True)
        elif kind == "ks_decay":
            x = clip_decay(rng, L)
        else:
            x = clip_sweep(rng, L)
        if split != "test":
            x = families.augment(x, own)
        x = normalise(x)
        name = f"{split}_{i:02d}_{kind}"
        np.save(os.path.join(a.out, name + ".npy"), x)
        clip = {"name": name, "split": split, "kind": kind, "family": kind, "rate": FS,
                "augmented": split != "test", "seconds": len(x) / FS}
        if levels:
            clip["levels"] = levels  # which training level range (settings.py)
        clips.append(clip)
        print(name, f"{len(x)/FS:.2f}s", flush=True)
    with open(os.path.join(a.out, "clips.json"), "w") as f:
        json.dump(clips, f, indent=1)
    read_clips(a.out, FS, HELD_OUT_FAMILY)  # what simulate.py will accept


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes assets/demo/riff.wav: a short, dry, guitar-like riff made by plucked-string synthesis
(Karplus-Strong with a pick-position comb and a body resonance), mono, 44.1 kHz, 16-bit.

Pure standard library, deterministic; the result is committed so the demo needs no Python.
"""
import math
import random
import struct
import sys
import wave

RATE = 44100


def pluck(freq, seconds, velocity=0.8, damping=0.996, mute=False, seed=0):
    rng = random.Random(seed)
    period = RATE / freq
    n = int(period)
    frac = period - n
    line = [rng.uniform(-1, 1) for _ in range(n + 1)]
    # Pick position near the bridge: a comb on the initial excitation brightens the attack.
    offset = max(1, n // 7)
    line = [line[i] - 0.6 * line[(i + offset) % len(line)] for i in range(len(line))]
    loss = 0.93 if mute else damping
    out = []
    idx = 0
    prev = 0.0
    length = int(seconds * RATE)
    for t in range(length):
        a = line[idx % len(line)]
        b = line[(idx + 1) % len(line)]
        cur = loss * ((1 - frac) * 0.5 * (a + b) + frac * prev)
        prev = 0.5 * (a + b)
        line[idx % len(line)] = cur
        idx += 1
        env = 1.0 if t < length - 400 else (length - t) / 400.0
        out.append(velocity * a * env)
    return out


def mix_into(track, start_s, samples):
    start = int(start_s * RATE)
    for i, v in enumerate(samples):
        if start + i < len(track):
            track[start + i] += v


def main(path):
    total = 9.0
    track = [0.0] * int(total * RATE)
    e2, a2, d3, g3, b3, e4 = 82.41, 110.0, 146.83, 196.0, 246.94, 329.63
    t = 0.0
    seed = 1
    # Palm-muted eighths on the low E, then power chords.
    for _ in range(8):
        mix_into(track, t, pluck(e2, 0.22, 0.7, mute=True, seed=seed)); seed += 1
        t += 0.18
    for root in (e2, g3 / 2, a2, e2):
        for f in (root, root * 1.4983, root * 2):
            mix_into(track, t + 0.008 * seed % 3, pluck(f, 0.75, 0.45, seed=seed)); seed += 1
        t += 0.72
    # A lick of single notes, then a chord and a long note decaying into silence.
    for f in (e4, d3 * 2, b3, a2 * 2, g3, e4, g3 * 1.122):
        mix_into(track, t, pluck(f, 0.3, 0.55, seed=seed)); seed += 1
        t += 0.16
    for i, f in enumerate((e2, b3 / 2, e2 * 2, g3, b3, e4)):
        mix_into(track, t + 0.012 * i, pluck(f, 1.8, 0.35, damping=0.998, seed=seed)); seed += 1
    t += 1.9
    mix_into(track, t, pluck(a2, 2.0, 0.6, damping=0.9985, seed=seed))

    # A gentle body resonance (two-pole at 110 Hz) and a DC blocker, then normalise to -6 dBFS.
    r, w = 0.995, 2 * math.pi * 110 / RATE
    y1 = y2 = 0.0
    body = []
    for x in track:
        y = x * 0.02 + 2 * r * math.cos(w) * y1 - r * r * y2
        body.append(x + y)
        y2, y1 = y1, y
    out, prev_x, prev_y = [], 0.0, 0.0
    for x in body:
        y = x - prev_x + 0.999 * prev_y
        out.append(y)
        prev_x, prev_y = x, y
    peak = max(abs(v) for v in out) or 1.0
    scale = 0.5 / peak
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b"".join(struct.pack("<h", int(round(v * scale * 32767))) for v in out))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/demo/riff.wav")

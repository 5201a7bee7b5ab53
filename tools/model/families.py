"""Playing styles for the DI clips beyond riffs, chords and single notes, and the augmentation every
clip but the test ones gets. numpy and scipy only.

The notes are synthesised string by string: each string a sum of harmonics on one phase track, so
its pitch can move (bends, vibrato, slides, hammer-ons) without the re-tuning a delay-line string
would need. A harmonic's amplitude follows the pluck position, falls as 1/h^2 (a darker pick) to
1/h (a brighter one), and decays faster the higher it lies, as a real string's do.
"""
import numpy as np

FS = 44100
TOP_HZ = 16000.0  # harmonics above this are left out: a pickup has little there


def midi_hz(n):
    return 440.0 * 2 ** ((np.asarray(n, np.float64) - 69) / 12)


def string_note(f0, rng, bright=0.6, decay_s=1.5, pos=0.15, attack_s=0.0, pick=0.3):
    """One string over len(f0) samples following the pitch track f0 (Hz per sample). attack_s > 0
    fades the note in (a soft pick, or a finger); pick scales a short noise burst at the onset
    (the pick's scrape: a hard attack)."""
    f0 = np.asarray(f0, np.float64)
    n = len(f0)
    t = np.arange(n) / FS
    phase = 2 * np.pi * np.cumsum(f0) / FS
    out = np.zeros(n)
    n_h = max(1, int(TOP_HZ / max(f0.max(), 1.0)))
    tilt = 2.0 - bright  # 1/h^2 .. 1/h
    for h in range(1, min(n_h, 60) + 1):
        amp = abs(np.sin(np.pi * h * pos)) / h ** tilt
        rate = (1.0 + 0.015 * h ** 1.5) / decay_s
        out += amp * np.sin(h * phase + rng.uniform(0, 2 * np.pi)) * np.exp(-rate * t)
    if attack_s > 0:
        k = min(n, int(attack_s * FS))
        out[:k] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(k) / k)
    if pick > 0:
        k = min(n, int(rng.uniform(0.002, 0.005) * FS))
        burst = rng.uniform(-1, 1, k) * np.exp(-np.arange(k) / (0.3 * k + 1))
        out[:k] += pick * np.max(np.abs(out)) * burst
    return out


def add(out, at_s, note):
    st = int(at_s * FS)
    m = min(len(note), len(out) - st)
    if m > 0:
        out[st:st + m] += note[:m]


def damp(note, after_s, tau_s=0.01):
    """The note stopped by the fretting hand after after_s."""
    k = int(after_s * FS)
    if k < len(note):
        note = note.copy()
        note[k:] *= np.exp(-np.arange(len(note) - k) / (tau_s * FS))
    return note


def glide(points, n, smooth_s=0.003):
    """A pitch track through (time s, Hz) points, held between them, each change a raised-cosine
    ramp of smooth_s (a slide or bend uses longer ramps, a hammer-on a few ms)."""
    f = np.full(n, points[0][1], np.float64)
    ramp = max(1, int(smooth_s * FS))
    for (_, hz0), (t1, hz1) in zip(points[:-1], points[1:]):
        a = int(t1 * FS)
        if a >= n:
            break
        r = min(ramp, n - a)
        f[a:a + r] = hz0 + (hz1 - hz0) * (0.5 - 0.5 * np.cos(np.pi * np.arange(r) / ramp))
        f[a + r:] = hz1
    return f


SCALE = [40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 71, 74, 76, 79, 81]


def phrases(rng, seconds, dur, ring_s, margin, play):
    """A clip of phrases one after another from 50 ms on, until margin s before its end: each lasts a
    draw from dur (s) and is play(d, m): (offset s, note) pairs for its d seconds and m samples (d
    plus ring_s of ringing, cut at the clip's end), each added at the phrase's start plus offset."""
    out = np.zeros(int(seconds * FS))
    t = 0.05
    while t < seconds - margin:
        d = rng.uniform(*dur)
        m = int(min(d + ring_s, seconds - t) * FS)
        for offset, note in play(d, m):
            add(out, t + offset, note)
        t += d
    return out


def bends(rng, seconds):
    """Held notes bent up a semitone or two and back, with vibrato on the held pitch."""
    def play(d, m):
        hz = midi_hz(rng.choice(SCALE[6:]))
        up = hz * 2 ** (rng.choice([1, 2]) / 12)
        tb = rng.uniform(0.05, 0.3)
        f = glide([(0, hz), (tb, up), (tb + rng.uniform(0.3, 0.8), hz if rng.random() < 0.5 else up)],
                  m, smooth_s=rng.uniform(0.08, 0.25))
        tt = np.arange(m) / FS
        depth = rng.uniform(0.1, 0.4) / 12 * np.clip((tt - tb) / 0.2, 0, 1)
        f *= 2 ** (depth * np.sin(2 * np.pi * rng.uniform(4.0, 7.0) * tt))
        return [(0, rng.uniform(0.5, 1.0) * damp(string_note(f, rng, rng.uniform(0.4, 0.9), rng.uniform(1.5, 3.0)), d))]
    return phrases(rng, seconds, (0.6, 1.6), 0.3, 0.4, play)


def slides(rng, seconds):
    """Notes joined by slides along the string: one pick, the pitch gliding 2-7 semitones."""
    def play(d, m):
        note = rng.choice(SCALE[:12])
        pts, tp = [(0, midi_hz(note))], 0.0
        while tp < d - 0.3:
            tp += rng.uniform(0.15, 0.5)
            note = int(np.clip(note + rng.choice([-7, -5, -3, -2, 2, 3, 5, 7]), 40, 84))
            pts.append((tp, midi_hz(note)))
        f = glide(pts, m, smooth_s=rng.uniform(0.03, 0.15))
        return [(0, rng.uniform(0.5, 1.0) * damp(string_note(f, rng, rng.uniform(0.4, 0.9), rng.uniform(1.0, 2.5)), d))]
    return phrases(rng, seconds, (0.8, 1.8), 0.2, 0.5, play)


def double_stops(rng, seconds):
    """Held power chords (root, fifth, octave) and double-stops (thirds, fourths, sixths)."""
    def play(d, m):
        root = rng.choice(SCALE[:9])
        shape = [[0, 7], [0, 7, 12], [0, 4], [0, 3], [0, 5], [0, 9]][int(rng.integers(6))]
        v = rng.uniform(0.5, 1.0)
        strings = []
        for j, s in enumerate(shape):
            f = np.full(m, midi_hz(root + s)) * 2 ** (rng.normal(0, 0.05) / 12)  # strings a little apart
            offset = j * rng.uniform(0.003, 0.015)
            strings.append((offset, v * damp(string_note(f, rng, rng.uniform(0.4, 0.9), 2.5), d)))
        return strings
    return phrases(rng, seconds, (0.5, 2.0), 0.2, 0.4, play)


def tremolo(rng, seconds):
    """Fast tremolo picking: one note picked 10-16 times a second, each pick restarting the string."""
    n = int(seconds * FS)
    out = np.zeros(n)
    t = 0.05
    while t < seconds - 0.3:
        hz, rate = midi_hz(rng.choice(SCALE[4:])), rng.uniform(10, 16)
        stop = min(seconds - 0.1, t + rng.uniform(0.5, 1.5))
        while t < stop:
            m = int(0.3 * FS)
            v = rng.uniform(0.6, 1.0)
            add(out, t, v * damp(string_note(np.full(m, hz), rng, rng.uniform(0.5, 0.9), 1.5, pick=0.5), 1 / rate + 0.01))
            t += 1 / rate * rng.uniform(0.95, 1.05)
    return out


def high_sustain(rng, seconds):
    """High-register notes left to sustain and decay, some with a slight vibrato."""
    def play(d, m):
        f = np.full(m, midi_hz(rng.integers(72, 89)))
        if rng.random() < 0.5:
            f *= 2 ** (rng.uniform(0.05, 0.2) / 12 * np.sin(2 * np.pi * rng.uniform(4, 6) * np.arange(m) / FS))
        return [(0, rng.uniform(0.6, 1.0) * string_note(f, rng, rng.uniform(0.5, 0.95), rng.uniform(1.5, 4.0)))]
    return phrases(rng, seconds, (1.0, 2.5), 0.5, 0.5, play)


def attacks(rng, seconds):
    """The same note picked hard (loud, bright, a scrape) and soft (quiet, dark, slow onset) in turn."""
    hard = rng.random() < 0.5
    hz = midi_hz(rng.choice(SCALE[2:14]))

    def play(d, m):
        nonlocal hard, hz
        if hard:
            note = rng.uniform(0.8, 1.0) * string_note(np.full(m, hz), rng, 0.95, 2.0, pos=0.08, pick=1.0)
        else:
            note = rng.uniform(0.15, 0.4) * string_note(np.full(m, hz), rng, 0.3, 2.0, pos=0.3,
                                                       attack_s=rng.uniform(0.005, 0.03), pick=0.0)
        hard = not hard
        if rng.random() < 0.2:
            hz = midi_hz(rng.choice(SCALE[2:14]))
        return [(0, damp(note, d))]
    return phrases(rng, seconds, (0.25, 0.7), 0.5, 0.3, play)


def legato(rng, seconds):
    """Legato runs: one pick, then hammer-ons and pull-offs that change the pitch in a few ms, each
    giving the string a smaller push than a pick."""
    def play(d, m):
        i = int(rng.integers(3, len(SCALE) - 4))
        pts, tp, amp = [(0, midi_hz(SCALE[i]))], 0.0, np.ones(m)
        while tp < d - 0.1:
            tp += rng.uniform(0.06, 0.16)
            i = int(np.clip(i + rng.choice([-2, -1, 1, 2]), 0, len(SCALE) - 1))
            pts.append((tp, midi_hz(SCALE[i])))
            k = int(tp * FS)
            amp[k:] *= rng.uniform(0.8, 1.1)  # a hammer-on pushes, a pull-off plucks a little
        f = glide(pts, m, smooth_s=0.002)
        return [(0, rng.uniform(0.5, 1.0) * damp(amp * string_note(f, rng, rng.uniform(0.5, 0.9), 1.5), d))]
    return phrases(rng, seconds, (0.6, 1.5), 0.2, 0.5, play)


def muted_rhythm(rng, seconds):
    """Palm-muted power-chord chugs in eighths and sixteenths, open accents and dead-string scratches."""
    n = int(seconds * FS)
    out = np.zeros(n)
    t = 0.05
    beat = rng.uniform(0.11, 0.2)
    root = rng.choice(SCALE[:5])
    while t < seconds - 0.2:
        m = int(0.6 * FS)
        r = rng.random()
        if r < 0.15:  # scratch: muted strings, mostly the pick's noise
            k = int(rng.uniform(0.01, 0.03) * FS)
            add(out, t, 0.4 * rng.uniform(-1, 1, k) * np.exp(-np.arange(k) / (0.3 * k)))
        else:
            accent = r > 0.85
            for j, s in enumerate([0, 7, 12][:2 + int(accent)]):
                note = string_note(np.full(m, midi_hz(root + s)), rng, 0.6 if accent else 0.35, 1.5, pick=0.4)
                note = damp(note, 0.45, 0.1) if accent else note * np.exp(-np.arange(m) / (rng.uniform(0.03, 0.08) * FS))
                add(out, t + 0.004 * j, rng.uniform(0.6, 1.0) * note)
        t += beat * rng.choice([0.5, 1.0, 1.0])
        if rng.random() < 0.1:
            root = rng.choice(SCALE[:5])
    return out


def swells(rng, seconds):
    """Volume swells: notes and chords faded in over a third of a second to a second, no pick heard."""
    def play(d, m):
        notes = [rng.choice(SCALE[4:])] if rng.random() < 0.5 else [SCALE[int(rng.integers(9))] + s for s in (0, 7, 12)]
        fade = rng.uniform(0.3, 1.0)
        ramp = np.clip(np.arange(m) / (fade * FS), 0, 1) ** 2
        return [(0, damp(string_note(np.full(m, midi_hz(nn)), rng, rng.uniform(0.4, 0.9), 3.0, pick=0.0) * ramp, d, 0.05))
                for nn in notes]
    return phrases(rng, seconds, (0.8, 2.0), 0.3, 0.6, play)


FAMILIES = {f.__name__: f for f in (bends, slides, double_stops, tremolo, high_sustain, attacks, legato,
                                     muted_rhythm, swells)}


def augment(x, rng):
    """The same playing through another guitar and hand: a spectral tilt (a shelf about 1 kHz,
    +-6 dB at the ends), a level ride (the player's dynamics or the volume knob, up to 9 dB over
    half-second to two-second stretches) and a small pitch drift (up to 15 cents, slowly)."""
    from scipy import interpolate, signal
    x = np.asarray(x, np.float64)
    n = len(x)
    low = signal.sosfilt(signal.butter(1, 1000.0, fs=FS, output="sos"), x)
    g = 10 ** (rng.uniform(-6, 6) / 40)
    x = low / g + (x - low) * g
    knots = np.concatenate([[0.0], np.cumsum(rng.uniform(0.5, 2.0, int(n / FS / 0.5) + 2))]) * FS
    ride_db = -rng.uniform(0, 9) * rng.random(len(knots))
    x = x * 10 ** (np.interp(np.arange(n), knots, ride_db) / 20)
    cents = rng.uniform(-15, 15) * np.sin(2 * np.pi * rng.uniform(0.1, 0.5) * np.arange(n) / FS + rng.uniform(0, 6.3))
    pos = np.cumsum(2 ** (cents / 1200)) - 1
    pos = pos[pos <= n - 1]
    y = interpolate.CubicSpline(np.arange(n), x)(pos)
    return np.concatenate([y, np.zeros(n - len(y))])

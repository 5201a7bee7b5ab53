"""The test measures on predictions against targets, in numpy: ESR overall, by band and in short
windows, edge timing and counts, DC and slow wander. No torch, so the tests run without it."""
import os

import numpy as np

import circuit
from paths import FS, ROOT
from settings import HELD_OUT_KNOBS, knob_key


PRE_A = 0.85
SHOW = [0.0, HELD_OUT_KNOBS[0], 1.0]  # low, held-out and full Fuzz: bands, timing, plots, audio


def setting_name(k):
    return ("held_out_" if k in HELD_OUT_KNOBS else "") + knob_key(k)


def esr_sum(ts, ps, pre):
    num = den = 0.0
    for t, p in zip(ts, ps):
        if pre:
            t, p = circuit.preemph(t), circuit.preemph(p)
        t = np.asarray(t, np.float64)
        num += float(np.sum((t - p) ** 2))
        den += float(np.sum(t ** 2))
    return num / den


HEARD_EDGE_HZ = 21000.0  # the host band's low-pass: flat to 20 kHz, what 44.1 kHz keeps


def to_host(y, fs, axis=-1):
    """y at a multiple of 44.1 kHz brought to 44.1 kHz through one long linear-phase low-pass at
    HEARD_EDGE_HZ: how every oversampled output is scored as heard (the test's ESR, the aliasing
    of the network and of its targets)."""
    factor = int(round(fs / FS))
    if factor == 1:
        return y
    from scipy import signal
    lowpass = signal.firwin(511 * factor + 1, HEARD_EDGE_HZ, fs=fs, window=("kaiser", 12.0))
    return signal.resample_poly(y, 1, factor, window=lowpass, axis=axis)


def heard_esr(ts, ps, fs):
    """Pre-emphasised ESR as heard at 44.1 kHz: an oversampled network's output and its target both
    brought down to 44.1 kHz with the same low-pass (to_host), then pre-emphasised there as the
    44.1 kHz network's figures are. What lies above the host band counts for nothing, as in the
    plug-in, whose return filter removes it."""
    if fs == FS:
        return esr_sum(ts, ps, True)
    down = [to_host(np.asarray(y, np.float64), fs) for y in (ts, ps)]
    return esr_sum(down[0], down[1], True)


BANDS_HZ = ((0, 1000), (1000, 3000), (3000, 8000), (8000, 14000), (14000, 22050))


def bands_hz(fs):
    """The error bands up to fs / 2: above 44.1 kHz, the host band's top and what lies above it."""
    return BANDS_HZ if fs == FS else BANDS_HZ + ((22050, fs // 2),)


def error_by_band(preds, knobs, level_db, fs=FS):
    """Pre-emphasised error and target energy per frequency band, over the test
    segments at one input level: {setting: {band: {error_share, target_share, esr}}}."""
    from scipy.signal import butter, sosfilt
    out = {}
    for k in knobs:
        d, p = preds[k]
        sel = np.isclose(d["level_db"], level_db)
        t = circuit.preemph(d["y"][sel].astype(np.float64).reshape(-1))
        e = t - circuit.preemph(p[sel].astype(np.float64).reshape(-1))
        res = {}
        for lo, hi in bands_hz(fs):
            if lo == 0:
                sos = butter(4, hi, "low", fs=fs, output="sos")
            elif hi >= fs / 2:
                sos = butter(4, lo, "high", fs=fs, output="sos")
            else:
                sos = butter(4, [lo, hi], "band", fs=fs, output="sos")
            eb, tb = np.sum(sosfilt(sos, e) ** 2), np.sum(sosfilt(sos, t) ** 2)
            res[f"{lo / 1000:g}-{hi / 1000:g} kHz"] = {"error_share": float(eb / np.sum(e ** 2)),
                                                     "target_share": float(tb / np.sum(t ** 2)),
                                                     "esr": float(eb / tb)}
        out[setting_name(k)] = res
    return out


def shift_esr(y, delay):
    """Pre-emphasised ESR of signals against themselves delayed by a fraction of a
    sample (an ideal all-pass delay, applied per segment in the frequency domain)."""
    y = np.asarray(y, np.float64)
    f = np.fft.rfftfreq(y.shape[-1])
    yd = np.fft.irfft(np.fft.rfft(y, axis=-1) * np.exp(-2j * np.pi * f * delay), n=y.shape[-1], axis=-1)
    # leave out the ends, where the circular shift wraps round
    t, d = circuit.preemph(y)[..., 64:-64], circuit.preemph(yd)[..., 64:-64]
    return float(np.sum((t - d) ** 2) / np.sum(t ** 2))


def timing_equivalent(preds, knobs, level_db, esr_at_level):
    """How far the target's edges would have to move to give the network's error:
    for small delays the ESR grows with the square of the delay, so one probe
    delay gives the delay whose ESR equals the network's."""
    probe = 0.1
    out = {}
    for k in knobs:
        d, _ = preds[k]
        sel = np.isclose(d["level_db"], level_db)
        e = shift_esr(d["y"][sel], probe)
        out[setting_name(k)] = {"esr_delay_0.1_sample": e,
                                "equivalent_delay_samples": float(probe * np.sqrt(esr_at_level[setting_name(k)] / e))}
    return out


def worst_windows(preds, knobs, level_db, win=2048, fs=FS):
    """Pre-emphasised ESR in short windows (2048 samples, 46 ms) over the test
    segments at one input level: the mean figures hide a brief fault such as a
    dip in a sustained square wave, which a player hears. Windows whose target
    energy is under 1 % of the level's mean window are left out (near silence,
    where any ESR is large and inaudible)."""
    out = {}
    for k in knobs:
        d, p = preds[k]
        sel = np.where(np.isclose(d["level_db"], level_db))[0]
        t = circuit.preemph(d["y"][sel].astype(np.float64))
        e = t - circuit.preemph(p[sel].astype(np.float64))
        n = t.shape[1] // win
        te = (t[:, :n * win] ** 2).reshape(len(sel), n, win).sum(2)
        ee = (e[:, :n * win] ** 2).reshape(len(sel), n, win).sum(2)
        keep = te > 0.01 * te.mean()
        r = np.where(keep, ee / np.maximum(te, 1e-30), np.nan)
        i, j = np.unravel_index(np.nanargmax(r), r.shape)
        out[setting_name(k)] = {"windows": int(keep.sum()),
                                "median": float(np.nanmedian(r)),
                                "p99": float(np.nanpercentile(r, 99)),
                                "max": float(r[i, j]),
                                "max_at": f"{d['names'][sel[i]]} {j * win / fs:.2f} s",
                                "max_segment": int(sel[i]), "max_start": int(j * win)}
    return out


EDGE_TOLERANCE_S = 0.2e-3   # an edge of the network within this of the target's is the same edge
EDGE_THRESHOLD = 0.25       # hysteresis, times the target's RMS (after a 20 Hz high-pass)


def edge_times(y, fs, threshold):
    """Sample numbers and directions (+1 rising, -1 falling) where y, high-passed at 20 Hz,
    crosses from below -threshold to above +threshold or back: the switching of a clipped
    waveform, each counted once however slowly or noisily it crosses."""
    from scipy import signal
    y = signal.sosfiltfilt(signal.butter(2, 20.0, "highpass", fs=fs, output="sos"), np.asarray(y, np.float64))
    state = np.where(y > threshold, 1, np.where(y < -threshold, -1, 0))
    idx = np.nonzero(state)[0]
    if len(idx) == 0:
        return np.zeros(0, int), np.zeros(0, int)
    held = state[idx]
    change = np.nonzero(held[1:] != held[:-1])[0] + 1
    return idx[change], held[change]


def match_edges(t_edges, p_edges, tol):
    """(missed, spurious): target edges with no network edge of the same direction within tol
    samples, and network edges with no target edge (one-to-one, in time order)."""
    missed = spurious = 0
    for direction in (1, -1):
        t = t_edges[0][t_edges[1] == direction]
        p = p_edges[0][p_edges[1] == direction]
        i = j = matched = 0
        while i < len(t) and j < len(p):
            if abs(int(t[i]) - int(p[j])) <= tol:
                matched += 1
                i += 1
                j += 1
            elif t[i] < p[j]:
                i += 1
            else:
                j += 1
        missed += len(t) - matched
        spurious += len(p) - matched
    return missed, spurious


def edge_counts(preds, knobs, level_db, fs=FS):
    """Per setting, over the test segments at one input level: the target's edges and the
    network's missed and spurious ones (edge_times, match_edges). A dropped pulse is two missed
    edges; a half-swing drop-out inside a sustained state, deep enough to cross the threshold,
    two spurious ones."""
    from scipy import signal
    hp = signal.butter(2, 20.0, "highpass", fs=fs, output="sos")
    tol = int(round(EDGE_TOLERANCE_S * fs))
    out = {}
    for k in knobs:
        d, p = preds[k]
        n_t = missed = spurious = 0
        for i in np.where(np.isclose(d["level_db"], level_db))[0]:
            y = d["y"][i].astype(np.float64)
            th = EDGE_THRESHOLD * np.sqrt(np.mean(signal.sosfiltfilt(hp, y) ** 2))
            te, pe = edge_times(y, fs, th), edge_times(p[i], fs, th)
            m, sp = match_edges(te, pe, tol)
            n_t, missed, spurious = n_t + len(te[0]), missed + m, spurious + sp
        out[setting_name(k)] = {"target_edges": n_t, "missed": missed, "spurious": spurious,
                                "missed_plus_spurious": missed + spurious}
    return out


PLAYING_S = (0.3, 4.3)   # where a test segment's clip plays (after its lead-in, before its tail)
WANDER_HZ = 5.0


def dc_blocker_corner_hz():
    """The corner of the plug-in's DC blocker, read from its source so the two cannot disagree."""
    import re
    with open(os.path.join(ROOT, "engine", "DcBlocker.h")) as f:
        return float(re.search(r"cornerHz\s*=\s*([0-9.]+)", f.read()).group(1))


def dc_blocked(y, fs):
    """What the plug-in plays of a network output: its DC blocker, a 2nd-order Butterworth
    high-pass, run forward at the rate the network steps."""
    from scipy import signal
    return signal.sosfilt(signal.butter(2, dc_blocker_corner_hz(), "highpass", fs=fs, output="sos"),
                          np.asarray(y, np.float64), axis=-1)


def dc_and_wander(y, fs):
    """While a test segment's clip plays: the output's mean (DC), and the largest distance of its
    part below 5 Hz (2nd-order Butterworth, zero phase) from that mean."""
    from scipy import signal
    y = np.asarray(y, np.float64)
    play = slice(int(PLAYING_S[0] * fs), int(PLAYING_S[1] * fs))
    dc = float(np.mean(y[play]))
    slow = signal.sosfiltfilt(signal.butter(2, WANDER_HZ, fs=fs, output="sos"), y)[play]
    return dc, float(np.max(np.abs(slow - dc)))


def low_frequency(preds, knobs, level_db, fs=FS):
    """Per setting, over the test segments at one input level: dc_and_wander, the worst segment of
    each, for the network, for the plug-in (the network through its DC blocker) and for the
    circuit. A capacitor-coupled pedal holds next to no DC; a network that drifts while it plays
    does."""
    out = {}
    for k in knobs:
        d, p = preds[k]
        res = {who: {"dc": [], "wander": []} for who in ("network", "plugin", "target")}
        for i in np.where(np.isclose(d["level_db"], level_db))[0]:
            for who, y in (("network", p[i]), ("plugin", dc_blocked(p[i], fs)), ("target", d["y"][i])):
                dc, wander = dc_and_wander(y, fs)
                res[who]["dc"].append(dc)
                res[who]["wander"].append(wander)
        out[setting_name(k)] = {f"{who}_{q}": (max(v, key=abs) if q == "dc" else max(v))
                                for who, r in res.items() for q, v in r.items()}
    return out

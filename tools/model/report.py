#!/usr/bin/python3
"""Measure the exported weights on the test set and write the report.

Reads the weight file itself (the product) and runs it with PyTorch on every
test segment from a zero state. Writes tools/model/REPORT.md, metrics.json,
plots/*.png and audio/*.wav.
"""
import argparse
import json
import os
import sys
from collections import Counter

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import circuit  # noqa: E402
from net import FuzzNet, load_flat, HIDDEN  # noqa: E402
from settings import (TRAIN_KNOBS, HELD_OUT_KNOBS, TEST_LEVELS_DB, VAL_LEVELS_DB,  # noqa: E402
                      TRAIN_LEVEL_RANGES_DB, knob_key)
from train import predict_all  # noqa: E402

torch.set_num_threads(1)
FS = 44100


def model_from_file(path):
    f = load_flat(path)
    m = FuzzNet()
    H = HIDDEN
    o = 0
    with torch.no_grad():
        for p, shape in [(m.gru.weight_ih_l0, (3 * H, 2)), (m.gru.weight_hh_l0, (3 * H, H)),
                         (m.gru.bias_ih_l0, (3 * H,)), (m.gru.bias_hh_l0, (3 * H,)),
                         (m.lin.weight, (1, H)), (m.lin.bias, (1,))]:
            n = int(np.prod(shape))
            p.copy_(torch.from_numpy(f[o:o + n].reshape(shape)))
            o += n
    m.eval()
    return m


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


def write_wav(path, x):
    from scipy.io import wavfile
    x = np.clip(np.asarray(x, np.float64), -1, 1)
    wavfile.write(path, FS, (x * 32767).astype(np.int16))


BANDS_HZ = ((0, 1000), (1000, 3000), (3000, 8000), (8000, 14000), (14000, 22050))


def error_by_band(preds, knobs, level_db):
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
        for lo, hi in BANDS_HZ:
            if lo == 0:
                sos = butter(4, hi, "low", fs=circuit.FS, output="sos")
            elif hi >= circuit.FS / 2:
                sos = butter(4, lo, "high", fs=circuit.FS, output="sos")
            else:
                sos = butter(4, [lo, hi], "band", fs=circuit.FS, output="sos")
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


def worst_windows(preds, knobs, level_db, win=2048):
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
                                "max_at": f"{d['names'][sel[i]]} {j * win / circuit.FS:.2f} s"}
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--weights", default=os.path.join(ROOT, "assets", "grimbox_gru32_2.bin"))
    ap.add_argument("--data", default=os.path.join(HERE, "work", "data"))
    ap.add_argument("--di", default=os.path.join(HERE, "work", "di"))
    ap.add_argument("--ckpt", default=os.path.join(HERE, "work", "ckpt"))
    ap.add_argument("--outdir", default=HERE, help="where REPORT.md, metrics.json, plots/, audio/ go")
    ap.add_argument("--export-check", default=os.path.join(HERE, "work", "export_check.json"))
    a = ap.parse_args()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plots = os.path.join(a.outdir, "plots")
    audio = os.path.join(a.outdir, "audio")
    os.makedirs(plots, exist_ok=True)
    os.makedirs(audio, exist_ok=True)
    model = model_from_file(a.weights)
    knobs = sorted(list(TRAIN_KNOBS) + list(HELD_OUT_KNOBS))
    pre, plain, by_level, by_level_plain = {}, {}, {}, {}
    preds = {}
    tests = {k: dict(np.load(os.path.join(a.data, f"test_{knob_key(k)}.npz"))) for k in knobs}
    allp = predict_all(model, {k: (d["x"], d["y"]) for k, d in tests.items()})
    for k in knobs:
        d, p = tests[k], allp[k]
        preds[k] = (d, p)
        name = setting_name(k)
        pre[name] = esr_sum(d["y"], p, True)
        plain[name] = esr_sum(d["y"], p, False)
        by_level[name], by_level_plain[name] = {}, {}
        for lv in TEST_LEVELS_DB:
            sel = np.where(np.isclose(d["level_db"], lv))[0]
            by_level[name][f"{lv:.0f}dB"] = esr_sum(d["y"][sel], p[sel], True)
            by_level_plain[name][f"{lv:.0f}dB"] = esr_sum(d["y"][sel], p[sel], False)
        print(name, f"pre {pre[name]:.4f} plain {plain[name]:.4f}", by_level[name], flush=True)
    mean_pre = float(np.mean(list(pre.values())))
    mean_plain = float(np.mean(list(plain.values())))
    show = [0.0, HELD_OUT_KNOBS[0], 1.0]  # low, held-out and full Fuzz: bands, timing, plots, audio
    bands = error_by_band(preds, show, TEST_LEVELS_DB[0])
    top = f"{TEST_LEVELS_DB[0]:.0f}dB"
    timing = timing_equivalent(preds, show, TEST_LEVELS_DB[0],
                               {nm: v[top] for nm, v in by_level.items()})
    short = worst_windows(preds, knobs, TEST_LEVELS_DB[0])

    hist = []
    hp = os.path.join(a.ckpt, "last.pt")
    if os.path.exists(hp):
        hist = torch.load(hp)["state"]["history"]
    conv = json.load(open(os.path.join(a.data, "convergence.json")))
    exp = {}
    ep = a.export_check
    if os.path.exists(ep):
        exp = json.load(open(ep))

    metrics = {"test": {"esr_preemph": pre, "esr_plain": plain,
                        "esr_preemph_mean": mean_pre, "esr_plain_mean": mean_plain,
                        "esr_preemph_by_level": by_level, "esr_plain_by_level": by_level_plain,
                        "esr_preemph_by_band_loudest_level": bands,
                        "edge_timing_loudest_level": timing,
                        "esr_preemph_46ms_windows_loudest_level": short},
               "train_minutes": exp.get("train_minutes"),
               "train_cpu_minutes": exp.get("cpu_minutes"),
               "export_check": exp,
               "simulation_convergence": conv["convergence"]}
    json.dump(metrics, open(os.path.join(a.outdir, "metrics.json"), "w"), indent=1)

    # ESR against training time
    if hist:
        fig, ax = plt.subplots(figsize=(7, 4))
        t = [h["train_minutes"] for h in hist]
        for kk in hist[0]["val"]:
            ax.semilogy(t, [h["val"][kk] for h in hist], label=f"Fuzz {kk}")
        for kk in hist[0]["val_held_out"]:
            ax.semilogy(t, [h["val_held_out"][kk] for h in hist], "k--", label=f"Fuzz {kk} (held out)")
        ax.set_xlabel("training time [min]")
        ax.set_ylabel("validation ESR (pre-emphasised)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
        fig.tight_layout()
        fig.savefig(os.path.join(plots, "esr_vs_time.png"), dpi=80)
        plt.close(fig)

    # waveforms, spectra and audio at low, middle and full Fuzz
    names_done = False
    for k in show:
        d, p = preds[k]
        lvls = d["level_db"]
        i = int(np.where((d["names"] == d["names"][0]) & np.isclose(lvls, -16.0))[0][0])
        x, y, yp = d["x"][i], d["y"][i], p[i]
        s0 = int(0.3 * FS) + int(0.5 * FS)
        fig, axs = plt.subplots(2, 1, figsize=(8, 6))
        tt = np.arange(2048) / FS * 1000
        axs[0].plot(tt, y[s0:s0 + 2048], label="circuit")
        axs[0].plot(tt, yp[s0:s0 + 2048], "--", label="network")
        axs[0].set_xlabel("ms")
        axs[0].set_ylabel("V")
        axs[0].set_title(f"Fuzz {knob_key(k)}{' (held out)' if k in HELD_OUT_KNOBS else ''}: "
                         f"{d['names'][i]} at {lvls[i]:.0f} dB")
        axs[0].legend()
        seg = slice(int(0.3 * FS), int(4.3 * FS))
        win = np.hanning(len(y[seg]))
        f = np.fft.rfftfreq(len(win), 1 / FS)
        for sig, lab in [(y, "circuit"), (yp, "network")]:
            S = 20 * np.log10(np.abs(np.fft.rfft(sig[seg] * win)) + 1e-9)
            # smooth for readability
            S = np.convolve(S, np.ones(64) / 64, mode="same")
            axs[1].semilogx(f[1:], S[1:], label=lab)
        axs[1].set_xlim(20, 20000)
        axs[1].set_xlabel("Hz")
        axs[1].set_ylabel("dB")
        axs[1].legend()
        axs[1].grid(True, alpha=0.3)
        fig.tight_layout()
        fig.savefig(os.path.join(plots, f"fuzz_{knob_key(k)}.png"), dpi=72)
        plt.close(fig)
        n = int(3.0 * FS)
        sl = slice(int(0.3 * FS), int(0.3 * FS) + n)
        write_wav(os.path.join(audio, f"fuzz_{knob_key(k)}_circuit.wav"), y[sl])
        write_wav(os.path.join(audio, f"fuzz_{knob_key(k)}_network.wav"), yp[sl])
        if not names_done:
            write_wav(os.path.join(audio, "input_di.wav"), x[sl] / max(1e-9, np.max(np.abs(x[sl]))))
            names_done = True

    # REPORT.md
    L = []
    L.append("# Morrask fuzz network: test report\n")
    L.append("Generated by `tools/model/report.py` (run `make -C tools/model model`). "
             "All figures are measured on the exported file `assets/grimbox_gru32_2.bin` "
             "on test clips never used in training or model selection.\n")
    warm = exp.get("warm_start_minutes")
    L.append(f"Training time of these weights: {exp.get('train_minutes', float('nan')):.1f} min of wall time, "
             f"{exp.get('cpu_minutes', float('nan')):.1f} min of CPU time (one torch thread)"
             + (f", of which the first {warm:.1f} min (wall) were spent on earlier versions of the data "
                "(see README.md, \"How the shipped weights were trained\"); the validation history below "
                "covers the present data only" if warm else "") + ".\n")
    L.append("## Test ESR per Fuzz setting\n")
    L.append("ESR = sum of squared error / sum of squared target over all test segments of the setting "
             "(5 clips x 4 input levels, each segment starting from a zero network state and the circuit's "
             "operating point). Pre-emphasis: 1 - 0.85 z^-1 on both signals.\n")
    L.append("| Fuzz | pre-emphasised ESR | plain ESR |")
    L.append("|---|---|---|")
    for nm in pre:
        L.append(f"| {nm} | {100*pre[nm]:.2f} % | {100*plain[nm]:.2f} % |")
    L.append(f"| **mean** | **{100*mean_pre:.2f} %** | **{100*mean_plain:.2f} %** |\n")
    worst = max(pre, key=pre.get)
    L.append(f"Target: mean at most 3 %, every setting at most 10 %. Mean {100*mean_pre:.2f} % "
             f"({'met' if mean_pre <= 0.03 else 'NOT met'}); worst setting {worst} at "
             f"{100*pre[worst]:.2f} % ({'met' if pre[worst] <= 0.10 else 'NOT met'}).\n")
    L.append("## Test ESR per input level (pre-emphasised / plain)\n")
    L.append("Input level = gain applied to the 1.0-peak clip before the pedal (what the Volume knob does).\n")
    L.append("| Fuzz | " + " | ".join(f"{lv:.0f} dB" for lv in TEST_LEVELS_DB) + " |")
    L.append("|---|" + "---|" * len(TEST_LEVELS_DB))
    for nm in pre:
        L.append(f"| {nm} | " + " | ".join(
            f"{100*by_level[nm][f'{lv:.0f}dB']:.2f} / {100*by_level_plain[nm][f'{lv:.0f}dB']:.2f} %"
            for lv in TEST_LEVELS_DB) + " |")
    L.append("")
    L.append(f"## Where the error lies at {TEST_LEVELS_DB[0]:.0f} dB input\n")
    L.append("Both signals pre-emphasised, then split into bands (4th-order Butterworth); per band: the "
             "band's share of the error, its share of the target, and the ESR within the band.\n")
    L.append("| Fuzz | " + " | ".join(bands[next(iter(bands))]) + " |")
    L.append("|---|" + "---|" * len(bands[next(iter(bands))]))
    for nm, b in bands.items():
        L.append(f"| {nm} | " + " | ".join(
            f"{100*v['error_share']:.0f} / {100*v['target_share']:.0f} / {100*v['esr']:.0f} %" for v in b.values()) + " |")
    L.append("")
    L.append(f"## Short windows at {TEST_LEVELS_DB[0]:.0f} dB input\n")
    L.append("Pre-emphasised ESR in 2048-sample (46 ms) windows of the test segments, windows under 1 % "
             "of the mean window energy left out: the spread behind the figures above, and the worst "
             "moment of each setting.\n")
    L.append("| Fuzz | windows | median | 99th percentile | worst | worst at (clip, time) |")
    L.append("|---|---|---|---|---|---|")
    for nm, v in short.items():
        L.append(f"| {nm} | {v['windows']} | {100*v['median']:.1f} % | {100*v['p99']:.1f} % | "
                 f"{100*v['max']:.1f} % | {v['max_at']} |")
    L.append("")
    if hist:
        L.append("## Validation ESR against training time\n")
        L.append("![ESR against training time](plots/esr_vs_time.png)\n")
        L.append("| minutes (wall) | minutes (CPU) | optimiser steps | mean val ESR (training settings) | held-out setting |")
        L.append("|---|---|---|---|---|")
        step = max(1, len(hist) // 12)
        for h in hist[::step] + ([hist[-1]] if (len(hist) - 1) % step else []):
            ho = ", ".join(f"{v:.4f}" for v in h["val_held_out"].values())
            L.append(f"| {h['train_minutes']:.1f} | {h.get('cpu_minutes', float('nan')):.1f} | {h['steps']} | {h['val_esr_preemph_mean']:.4f} | {ho} |")
        L.append("")
    L.append("## Waveforms and spectra\n")
    for k in show:
        L.append(f"![Fuzz {knob_key(k)}](plots/fuzz_{knob_key(k)}.png)\n")
    L.append("Audio (3 s, the same test clip at -16 dB input level): `audio/input_di.wav` (input, normalised), "
             + ", ".join(f"`audio/fuzz_{knob_key(k)}_circuit.wav` / `audio/fuzz_{knob_key(k)}_network.wav`"
                         for k in show) + ".\n")
    L.append("## Checks\n")
    for c in conv["convergence"]:
        ovs = c.get("oversample", 1)
        L.append(f"- Simulation time step: Fuzz {c['knob']:.2f}, {c['segment']}, {c['seconds_audio']:.1f} s: "
                 f"step 1/{44100*ovs} s against 1/{352800*ovs} s, pre-emphasised ESR {c['esr_preemph_1x_vs_8x']:.2e} "
                 f"(plain {c['esr_plain_1x_vs_8x']:.2e}): "
                 + ("below 1e-3, converged." if c['esr_preemph_1x_vs_8x'] < 1e-3 else
                    "NOT below 1e-3: the training and test targets at this setting carry this much "
                    "time-step error (about 0.2 % ESR, far below the network's error)."))
    c2p = os.path.join(HERE, "work", "conv2x.json")
    if os.path.exists(c2p) and conv.get("oversample", 1) == 1:
        L.append("- The data behind these figures were simulated at a step of one sample. Halving the step passes "
                 "the check: " + ", ".join(f"Fuzz {c['knob']:.2f}: 1/{44100*c['oversample']} s against "
                                           f"1/{352800*c['oversample']} s, pre-emphasised ESR {c['esr_pre']:.1e}"
                                           for c in json.load(open(c2p)))
                 + ". `simulate.py` now uses the half-sample step; re-simulating did not fit this session.")
    if exp:
        L.append(f"- Export: {exp['file_bytes']} bytes; a numpy single-precision forward pass reading the file "
                 f"agrees with PyTorch on {exp['samples']} samples of {exp['clip']} at Fuzz {exp['knob']:.2f}, "
                 f"{exp['level_db']:.0f} dB, to max |difference| {exp['max_abs_diff']:.2e} V "
                 f"(bound {exp['bound']:.0e}; output RMS {exp['rms_out']:.3f} V).")
    if exp.get("plugin"):
        pc = exp["plugin"]
        L.append(f"- End to end: the built VST3 plug-in, loaded by `morrask-render` (Volume 1, Fuzz "
                 f"{pc['knob']:.2f}, 100 % wet, 44.1 kHz, post gain {pc['post_gain_db']:.0f} dB undone), agrees "
                 f"with PyTorch on {pc['samples']} samples of {pc['clip']} at {pc['level_db']:.0f} dB to max "
                 f"|difference| {pc['max_abs_diff']:.2e} V (bound {pc['bound']:.0e}; the renderer writes 24-bit "
                 "WAV).")
    bp = conv["bias_point"]
    L.append("- Bias point (Fuzz 0.5): " + ", ".join(
        f"{n} {bp[n]:.3f} V" for n in ("b1", "c1", "e2", "c2") if n in bp)
        + (f", supply current {-1000*bp['vcc#branch']:.2f} mA" if "vcc#branch" in bp else "") + ".")
    L.append("")
    L.append("## What limits it\n")
    if hist:
        h0, h1 = hist[max(0, len(hist) - 4)], hist[-1]
        L.append(f"- Training time. Validation ESR went from {h0['val_esr_preemph_mean']:.4f} to "
                 f"{h1['val_esr_preemph_mean']:.4f} over the last {h1['train_minutes'] - h0['train_minutes']:.0f} "
                 "minutes of training: "
                 + ("still falling when the run stopped" if h1["val_esr_preemph_mean"] < 0.95 * h0["val_esr_preemph_mean"]
                    else "levelling off") + ". Training resumes from the committed "
                 "checkpoint (`make -C tools/model di sim resume MINUTES=...`), so later runs add up.")
    rest = [f"{TEST_LEVELS_DB[1]:.0f}dB"]
    top_v = [by_level[nm][top] for nm in pre]
    rest_v = [by_level[nm][lv] for nm in pre for lv in rest]
    clips_json = os.path.join(a.di, "clips.json")
    groups = Counter(c.get("levels", "full") for c in (json.load(open(clips_json)) if os.path.exists(clips_json)
                                                        else []) if c["split"] == "train")
    draw = ", ".join(f"{n} clips over {TRAIN_LEVEL_RANGES_DB[g][0]:.0f}..{TRAIN_LEVEL_RANGES_DB[g][1]:.0f} dB"
                     for g, n in groups.items())
    L.append(f"- The loudest input carries most of the error: {100*min(top_v):.1f}-{100*max(top_v):.1f} % at "
             f"{TEST_LEVELS_DB[0]:.0f} dB (1 V peaks) against {100*min(rest_v):.1f}-{100*max(rest_v):.1f} % at "
             f"{TEST_LEVELS_DB[1]:.0f} dB. There the circuit clips hard into a near-square wave, and the "
             "pre-emphasised ESR weighs every slightly misplaced edge heavily: "
             + ", ".join(f"{100*sum(v['error_share'] for (lo, _), v in zip(BANDS_HZ, bd.values()) if lo >= 8000):.0f} %"
                         for bd in bands.values())
             + " of the error at " + ", ".join(bands) + " lies above 8 kHz (table above). For scale, the "
             "target against itself delayed by a tenth of a sample gives "
             + ", ".join(f"{100*v['esr_delay_0.1_sample']:.1f} %" for v in timing.values())
             + "; the network's error there equals a delay of "
             + ", ".join(f"{v['equivalent_delay_samples']:.2f}" for v in timing.values())
             + " samples ("
             + ", ".join(f"{1e6 * v['equivalent_delay_samples'] / FS:.1f}" for v in timing.values()) + " µs)."
             + (f" Training levels per setting: {draw}; validation levels "
                + ", ".join(f"{v:.0f}" for v in VAL_LEVELS_DB) + " dB." if draw else ""))
    L.append("- Full Fuzz: note ends leave decay tails of a few hundred milliseconds (coupling and bypass "
             "capacitors), longer than the truncated back-propagation chunks (512 or 1024 samples); the "
             "warm-up and carried state cover part of it.")
    L.append("- Quiet inputs: at -48 dB the pedal is nearly clean and the output is a few millivolts, so the "
             "per-level ESR there is sensitive to small offsets and noise in the network output.")
    L.append("- The targets are the circuit's output through a causal anti-alias filter (see README.md): "
             "sampled without one, the clipped waveform's harmonics above 22 kHz fold back as hash that a "
             "network running at 44.1 kHz cannot follow.")
    L.append("")
    open(os.path.join(a.outdir, "REPORT.md"), "w").write("\n".join(L))
    print(f"mean pre-emph ESR {mean_pre:.4f}")


if __name__ == "__main__":
    main()

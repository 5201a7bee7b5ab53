"""Measuring a weight file on the test set and writing REPORT.md, metrics.json, plots and audio."""
import json
import os

import numpy as np
import torch

from clipset import load_segments
from inference import model_from_file, predict_all
from measures import (SHOW, edge_counts, error_by_band, esr_sum, heard_esr, low_frequency, setting_name,
                      timing_equivalent, worst_windows)
from paths import FS, HERE, WORK, data_rate, shipped_ckpt, weights_path
from report_text import OVERSAMPLED_BEGIN, OVERSAMPLED_END, media_dir, report_markdown, splice_oversampled
from runs import legacy_runs
from settings import HELD_OUT_KNOBS, TEST_LEVELS_DB, TRAIN_KNOBS, UNSEEN_KNOBS, knob_key
from unseen import BEGIN as UNSEEN_BEGIN, END as UNSEEN_END, markdown as unseen_markdown, scored_figures
from unseen import splice as splice_unseen


def measure(weights, data):
    """Runs the weight file (the product) with PyTorch on every test segment from a zero state.
    Returns metrics.json's test figures and the predictions {knob: (test data, prediction)}."""
    model = model_from_file(weights)
    fs = data_rate(data)
    knobs = sorted(list(TRAIN_KNOBS) + list(HELD_OUT_KNOBS))
    pre, plain, by_level, by_level_plain = {}, {}, {}, {}
    preds, heard = {}, {}
    tests = {k: load_segments(os.path.join(data, f"test_{knob_key(k)}.npz"), fs) for k in knobs}
    allp = predict_all(model, {k: (d["x"], d["y"]) for k, d in tests.items()})
    for k in knobs:
        d, p = tests[k], allp[k]
        preds[k] = (d, p)
        name = setting_name(k)
        pre[name] = esr_sum(d["y"], p, True)
        if fs != FS:
            heard[name] = heard_esr(d["y"], p, fs)
        plain[name] = esr_sum(d["y"], p, False)
        by_level[name], by_level_plain[name] = {}, {}
        for lv in TEST_LEVELS_DB:
            sel = np.where(np.isclose(d["level_db"], lv))[0]
            by_level[name][f"{lv:.0f}dB"] = esr_sum(d["y"][sel], p[sel], True)
            by_level_plain[name][f"{lv:.0f}dB"] = esr_sum(d["y"][sel], p[sel], False)
        print(name, f"pre {pre[name]:.4f} plain {plain[name]:.4f}", by_level[name], flush=True)
    mean_pre = float(np.mean(list(pre.values())))
    heard_figures = {"esr_preemph_heard": heard, "esr_preemph_heard_mean": float(np.mean(list(heard.values())))} if heard else {}
    mean_plain = float(np.mean(list(plain.values())))
    bands = error_by_band(preds, SHOW, TEST_LEVELS_DB[0], fs)
    top = f"{TEST_LEVELS_DB[0]:.0f}dB"
    timing = timing_equivalent(preds, SHOW, TEST_LEVELS_DB[0],
                               {nm: v[top] for nm, v in by_level.items()})
    short = worst_windows(preds, knobs, TEST_LEVELS_DB[0], win=2048 * fs // FS, fs=fs)
    edges = edge_counts(preds, knobs, TEST_LEVELS_DB[0], fs)
    slow = low_frequency(preds, knobs, TEST_LEVELS_DB[0], fs)
    tap = os.path.join(data, "target_aliasing.json")
    target_aliasing = json.load(open(tap)) if os.path.exists(tap) else None
    return {"rate": fs, "esr_preemph": pre, "esr_plain": plain,
            "esr_preemph_mean": mean_pre, "esr_plain_mean": mean_plain, **heard_figures,
            "esr_preemph_by_level": by_level, "esr_plain_by_level": by_level_plain,
            "esr_preemph_by_band_loudest_level": bands,
            "edge_timing_loudest_level": timing,
            "esr_preemph_46ms_windows_loudest_level": short,
            "edges_loudest_level": edges, "low_frequency_loudest_level": slow,
            "target_aliasing": target_aliasing}, preds


def write_wav(path, x, fs=FS):
    from scipy.io import wavfile
    x = np.clip(np.asarray(x, np.float64), -1, 1)
    wavfile.write(path, fs, (x * 32767).astype(np.int16))


def write_media(outdir, preds, hist, fs=FS, short=None):
    """plots/ (validation against training time; waveforms and spectra) and audio/ (the same test
    clip through the circuit and the network) at low, held-out and full Fuzz."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plots = os.path.join(outdir, media_dir("plots", fs))
    audio = os.path.join(outdir, media_dir("audio", fs))
    os.makedirs(plots, exist_ok=True)
    os.makedirs(audio, exist_ok=True)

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

    # the worst 46 ms window of each shown setting: where the mean figures hide a fault
    if short:
        fig, axs = plt.subplots(len(SHOW), 1, figsize=(8, 2.6 * len(SHOW)))
        for ax, k in zip(np.atleast_1d(axs), SHOW):
            v = short[setting_name(k)]
            d, p = preds[k]
            i, s0, n = v["max_segment"], v["max_start"], 2048 * fs // FS
            tt = (s0 + np.arange(n)) / fs * 1000
            ax.plot(tt, d["y"][i][s0:s0 + n], lw=1, label="circuit")
            ax.plot(tt, p[i][s0:s0 + n], "--", lw=1, label="network")
            ax.plot(tt, p[i][s0:s0 + n] - d["y"][i][s0:s0 + n], lw=0.7, color="0.5", label="error")
            ax.set_title(f"Fuzz {knob_key(k)}: worst window, pre-emphasised ESR {100 * v['max']:.0f} % "
                         f"({v['max_at']})", fontsize=9)
            ax.set_ylabel("V")
            ax.legend(fontsize=7, loc="upper right")
        np.atleast_1d(axs)[-1].set_xlabel("ms into the segment")
        fig.tight_layout()
        fig.savefig(os.path.join(plots, "worst_windows.png"), dpi=72)
        plt.close(fig)

    # waveforms, spectra and audio at low, middle and full Fuzz
    names_done = False
    for k in SHOW:
        d, p = preds[k]
        lvls = d["level_db"]
        i = int(np.where((d["names"] == d["names"][0]) & np.isclose(lvls, -16.0))[0][0])
        x, y, yp = d["x"][i], d["y"][i], p[i]
        s0 = int(0.3 * fs) + int(0.5 * fs)
        fig, axs = plt.subplots(2, 1, figsize=(8, 6))
        tt = np.arange(2048 * fs // FS) / fs * 1000
        axs[0].plot(tt, y[s0:s0 + 2048 * fs // FS], label="circuit")
        axs[0].plot(tt, yp[s0:s0 + 2048 * fs // FS], "--", label="network")
        axs[0].set_xlabel("ms")
        axs[0].set_ylabel("V")
        axs[0].set_title(f"Fuzz {knob_key(k)}{' (held out)' if k in HELD_OUT_KNOBS else ''}: "
                         f"{d['names'][i]} at {lvls[i]:.0f} dB")
        axs[0].legend()
        seg = slice(int(0.3 * fs), int(4.3 * fs))
        win = np.hanning(len(y[seg]))
        f = np.fft.rfftfreq(len(win), 1 / fs)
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
        n = int(3.0 * fs)
        sl = slice(int(0.3 * fs), int(0.3 * fs) + n)
        write_wav(os.path.join(audio, f"fuzz_{knob_key(k)}_circuit.wav"), y[sl], fs)
        write_wav(os.path.join(audio, f"fuzz_{knob_key(k)}_network.wav"), yp[sl], fs)
        if not names_done:
            write_wav(os.path.join(audio, "input_di.wav"), x[sl] / max(1e-9, np.max(np.abs(x[sl]))), fs)
            names_done = True


def report(weights, data, di, ckpt, outdir, export_check, media=False):
    """Measures the weight file and writes REPORT.md and metrics.json to outdir (with plots/ and
    audio/ too when media is set). metrics.json carries the records of the runs behind the
    weights, the last one with its test figure."""
    t, preds = measure(weights, data)
    hist = []
    hp = os.path.join(ckpt, "last.pt")
    if os.path.exists(hp):
        hist = torch.load(hp)["state"]["history"]
    conv = json.load(open(os.path.join(data, "convergence.json")))
    exp = json.load(open(export_check)) if os.path.exists(export_check) else {}
    fs = t["rate"]
    runs = [dict(r) for r in exp.pop("runs", None) or (legacy_runs() if fs == FS else [])]
    if runs and "test_mean" not in runs[-1]:  # a new run's; shipped runs keep theirs
        runs[-1]["test_mean"] = t["esr_preemph_mean"]
    metrics = {"test": t,
               "train_minutes": exp.get("train_minutes"),
               "train_cpu_minutes": exp.get("cpu_minutes"),
               "export_check": exp,
               "simulation_convergence": conv["convergence"],
               "runs": runs}
    if os.path.exists(os.path.join(data, f"unseen_{knob_key(UNSEEN_KNOBS[0])}.npz")):
        metrics["unseen"] = scored_figures(weights, data, "unseen")
        metrics["test_scored"] = scored_figures(weights, data, "test")
    os.makedirs(outdir, exist_ok=True)
    # One report and one metrics.json for both networks: the oversampled one's figures live under
    # the key "oversampled" and in their own section, and each network's report keeps the other's.
    mp, rp = os.path.join(outdir, "metrics.json"), os.path.join(outdir, "REPORT.md")
    old = json.load(open(mp)) if os.path.exists(mp) else {}
    old_text = open(rp).read() if os.path.exists(rp) else ""
    text = report_markdown(t, hist, conv, exp, di, None if fs == FS else old.get("test"))
    if "unseen" in metrics:
        text += "\n" + unseen_markdown({"this network": {"test": metrics["test_scored"], "unseen": metrics["unseen"]}})
    if fs == FS:
        if "oversampled" in old:
            metrics["oversampled"] = old["oversampled"]
        text = splice_oversampled(text, None if OVERSAMPLED_BEGIN not in old_text
                                  else old_text.split(OVERSAMPLED_BEGIN, 1)[1].split(OVERSAMPLED_END, 1)[0])
        stored = metrics
    else:
        stored = {**old, "oversampled": metrics}
        text = splice_oversampled(old_text, text)
    # both networks' table of the test and unseen-style sets (unseen.py) stays as it was
    if UNSEEN_BEGIN in old_text:
        text = splice_unseen(text, old_text.split(UNSEEN_BEGIN, 1)[1].split(UNSEEN_END, 1)[0])
    if "unseen_style" in old:
        stored["unseen_style"] = old["unseen_style"]
    json.dump(stored, open(mp, "w"), indent=1)
    if media:
        write_media(outdir, preds, hist, fs, t["esr_preemph_46ms_windows_loudest_level"])
    open(rp, "w").write(text)
    print(f"mean pre-emph ESR {t['esr_preemph_mean']:.4f}")
    return metrics


def report_shipped(data, di):
    """The shipped weights, unchanged, measured on the present data: the committed REPORT.md,
    metrics.json, plots/ and audio/ of the network at the data's rate are written anew, with the
    export check and run records it was shipped with (and the other network's section kept)."""
    rate = data_rate(data)
    committed = json.load(open(os.path.join(HERE, "metrics.json")))
    shipped = committed if rate == FS else committed["oversampled"]
    exp = dict(shipped["export_check"], runs=shipped["runs"])
    os.makedirs(WORK, exist_ok=True)
    check_path = os.path.join(WORK, f"export_check_shipped_{rate}.json")
    json.dump(exp, open(check_path, "w"), indent=1)
    return report(weights_path(rate), data, di, shipped_ckpt(rate), HERE, check_path, media=True)

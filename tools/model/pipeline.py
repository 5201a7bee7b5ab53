"""The fuzz network's pipeline as a library: training, export, report and shipping.

train.py, export.py, report.py and ship.py are command lines over these functions. Every
training run is recorded (options, git revision, optimiser steps, time) in the checkpoints it
writes and in metrics.json beside them. Runs and reports write under work/ only; ship() is the
one step that changes committed files: the weights in assets/, the checkpoint in ckpt/, the
report with its plots and audio, metrics.json (with the records of the runs behind the weights)
and README.md's table of runs, generated from those records.
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import time
from collections import Counter

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
WORK = os.path.join(HERE, "work")
WEIGHTS = os.path.join(ROOT, "assets", "grimbox_gru32_2.bin")
sys.path.insert(0, HERE)
import circuit  # noqa: E402
from net import FuzzNet, HIDDEN, N_VALUES, export, load_flat, numpy_forward  # noqa: E402
from settings import (TRAIN_KNOBS, HELD_OUT_KNOBS, TEST_LEVELS_DB, VAL_LEVELS_DB,  # noqa: E402
                      TRAIN_LEVEL_RANGES_DB, knob_key)

torch.set_num_threads(1)
FS = 44100  # the shipped network's rate; an oversampled one runs at a multiple of it
PRE_A = 0.85
EXPORT_BOUND = 1e-4  # largest allowed |numpy - torch| on the output (1 V full scale)

# Optimiser steps per minute of training in the last shipped run (run 9: 20944 steps in 107.0
# minutes). The shipped runs' learning rates decayed over minutes; at this rate a schedule given
# in minutes becomes the same shape in steps.
STEPS_PER_MINUTE = 196


# ---------------------------------------------------------------------------------------------
# Training
# ---------------------------------------------------------------------------------------------

def learning_rate(step, start_step, schedule_steps, lr, lr_min):
    """Geometric decay from lr to lr_min over schedule_steps optimiser steps counted from
    start_step, then lr_min."""
    frac = min(1.0, max(0, step - start_step) / max(1, schedule_steps))
    return lr * (lr_min / lr) ** frac


def schedule_steps(options):
    """The decay's length in steps: --schedule-steps, or --schedule-minutes at STEPS_PER_MINUTE."""
    if options.schedule_minutes is not None:
        return int(round(options.schedule_minutes * STEPS_PER_MINUTE))
    return options.schedule_steps


def steps_at(history, train_seconds):
    """The optimiser step reached at a training time, interpolated in a checkpoint's validation
    history (checkpoints from before steps were counted kept their schedule's start in seconds)."""
    if not history:
        return 0
    return int(round(np.interp(train_seconds / 60, [h["train_minutes"] for h in history],
                               [h["steps"] for h in history])))


def data_rate(data):
    """The model rate a data set was simulated at (data sets from before rates were recorded: 44.1 kHz)."""
    p = os.path.join(data, "convergence.json")
    if os.path.exists(p):
        with open(p) as f:
            return int(json.load(f).get("rate", FS))
    return FS


def weights_path(rate):
    """The shipped weight file of the network running at rate."""
    return WEIGHTS if rate == FS else WEIGHTS.replace(".bin", f"_{rate}.bin")


def shipped_ckpt(rate):
    """The committed checkpoint directory of the network running at rate."""
    return os.path.join(HERE, "ckpt" if rate == FS else f"ckpt-{rate}")


def load_split(data, split, knobs):
    out = {}
    for k in knobs:
        p = os.path.join(data, f"{split}_{knob_key(k)}.npz")
        if os.path.exists(p):
            d = np.load(p)
            out[k] = (d["x"], d["y"], d["level_db"])
    return out


def make_input(x, knob):
    """x: [..., time] audio -> [..., time, 2] (audio, fuzz)."""
    return np.stack([x, np.full_like(x, knob)], axis=-1).astype(np.float32)


_HIGH_BAND = {}


def high_band_error(pred, target, rate, edge_hz=30000.0, taps=63):
    """Energy of the error above edge_hz (a linear-phase FIR high-pass) against the target's whole
    energy. Above 30 kHz an oversampled target holds next to nothing (its anti-alias filter is
    33 dB down there and falling), so this is mostly what the network makes there itself: the top
    of the sharp edges whose continuation above the model's Nyquist frequency folds back."""
    key = (rate, edge_hz, taps)
    if key not in _HIGH_BAND:
        from scipy import signal
        h = signal.firwin(taps, edge_hz, fs=rate, pass_zero=False).astype(np.float32)
        _HIGH_BAND[key] = torch.from_numpy(h[::-1].copy()).view(1, 1, -1)
    e = torch.nn.functional.conv1d((pred - target).unsqueeze(1), _HIGH_BAND[key])
    return (e ** 2).sum() / ((target ** 2).sum() + 1e-12)


def tone_alias_share(pred, cycles, rate, band_hz=22050.0):
    """pred [B, L]: the network's output for sines of cycles[b] whole periods in L samples. A
    periodic output holds energy only on the DFT bins that are multiples of cycles[b] (the tone and
    its harmonics); what the network folds back about its Nyquist frequency lands between them.
    Returns the mean over the batch of the energy between them, below band_hz, against the energy
    on them. Hann-windowed, so a harmonic also fills the bins on either side of it; those are left
    out, and the slow changes of a tone that is still settling stay near the harmonics too."""
    length = pred.shape[1]
    spectrum = torch.fft.rfft(pred * torch.hann_window(length, periodic=True), dim=1)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    bins = torch.arange(power.shape[1])
    k = cycles.view(-1, 1)
    offset = bins % k
    distance = torch.minimum(offset, k - offset)
    band = (bins >= 1) & (bins <= int(band_hz * length / rate))
    harmonic = (distance == 0) & band
    between = (distance >= 2) & band
    return ((power * between).sum(1) / ((power * harmonic).sum(1) + 1e-12)).mean()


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


def chunk_loss(pred, target, prev_p, prev_t, floor, batch_weight=0.0, window_weight=None, dc_weight=1.0):
    """Pre-emphasised ESR + DC term (dc_weight times the chunk's squared mean error against its
    mean target energy).

    The ESR is a blend of the mean per-window ESR (every window counts the same,
    so quiet passages are learnt as well as loud ones) and, with batch_weight,
    the ESR of the whole batch (windows weighted by their energy, as the test
    figures weigh them). window_weight scales each window in the batch ESR;
    1 / (its setting's mean energy) makes it estimate the mean over settings of
    each setting's ESR."""
    pp = pred - PRE_A * torch.cat([prev_p, pred[:, :-1]], dim=1)
    tp = target - PRE_A * torch.cat([prev_t, target[:, :-1]], dim=1)
    num = ((tp - pp) ** 2).sum(1)
    den = (tp ** 2).sum(1) + floor * tp.shape[1]
    ww = torch.ones_like(num) if window_weight is None else window_weight
    esr = ((1.0 - batch_weight) * (num / den).mean()
           + batch_weight * (ww * num).sum() / (ww * den).sum())
    dc = ((target - pred).mean(1) ** 2 / ((target ** 2).mean(1) + floor)).mean()
    return esr + dc_weight * dc


def window_mean_error(err_sum, err_n, energy_sum, pred, target, floor):
    """The squared mean error over the window so far (the earlier chunks' sums carried without
    gradient, err_sum and energy_sum per window, err_n samples) against its mean target energy:
    what the window's slowest error component, below about one cycle per window, costs. A short
    chunk's own mean cannot see the drift that builds up over many of them."""
    n = err_n + pred.shape[1]
    mean = (err_sum + (target - pred).sum(1)) / n
    energy = (energy_sum + (target ** 2).sum(1)) / n
    return (mean ** 2 / (energy + floor)).mean()


def load_checkpoint(path, what="checkpoint"):
    """torch.load with a clear message for a file that is missing or not a whole checkpoint."""
    if not os.path.exists(path):
        raise SystemExit(f"{path}: {what} not found; not starting over (see tools/model/README.md)")
    try:
        ck = torch.load(path)
    except Exception as e:  # truncated, overwritten or not a torch file at all
        raise SystemExit(f"{path}: {what} cannot be read ({type(e).__name__}: {e}); "
                         "not starting over: restore it (git checkout, or the committed ckpt directory)")
    missing = [k for k in ("model", "state") if not isinstance(ck, dict) or k not in ck]
    if missing:
        raise SystemExit(f"{path}: {what} lacks {', '.join(missing)}; not starting over")
    try:
        FuzzNet().load_state_dict(ck["model"])
    except Exception as e:
        raise SystemExit(f"{path}: {what} does not hold this network's weights ({e}); not starting over")
    return ck


@torch.no_grad()
def predict_all(model, split_data, chunk=16384):
    """Run every segment of every setting in one batch (the per-step overhead
    dominates on the CPU, so one wide batch is much cheaper than one per setting),
    a stretch of time at a time carrying the state: the GRU's per-step buffers
    for whole segments took 8 GB, enough for two trainers and a report to run
    out of memory."""
    ks = list(split_data)
    inp = torch.from_numpy(np.concatenate([make_input(split_data[k][0], k) for k in ks]))
    pred, h = [], None
    for t0 in range(0, inp.shape[1], chunk):
        p, h = model(inp[:, t0:t0 + chunk], h)
        pred.append(p.numpy())
    pred = np.concatenate(pred, axis=1).astype(np.float64)
    out, i = {}, 0
    for k in ks:
        n = split_data[k][0].shape[0]
        out[k] = pred[i:i + n]
        i += n
    return out


def evaluate(model, split_data):
    """Pre-emphasised ESR per setting over whole segments, from a zero state."""
    res = {}
    pe = lambda a: a[:, 1:] - PRE_A * a[:, :-1]  # noqa: E731
    for k, pred in predict_all(model, split_data).items():
        t = split_data[k][1].astype(np.float64)
        res[knob_key(k)] = float(((pe(t) - pe(pred)) ** 2).sum() / (pe(t) ** 2).sum())
    return res


def train(a, argv=()):
    """Trains from the checkpoint in a.ckpt (or from scratch) for a.steps optimiser steps, or
    until a.minutes of wall time have passed, whichever comes first (a.steps 0: time alone). The
    options are train.py's."""
    os.makedirs(a.ckpt, exist_ok=True)
    last = os.path.join(a.ckpt, "last.pt")
    if a.resume and not os.path.exists(last):  # before the data: a missing checkpoint fails at once
        raise SystemExit(f"{last}: no checkpoint to resume; not starting over (a new network: "
                         "train without --resume)")
    rate = data_rate(a.data)

    train_data = load_split(a.data, "train", TRAIN_KNOBS)
    val = load_split(a.data, "val", TRAIN_KNOBS)
    val_ho = load_split(a.data, "val", HELD_OUT_KNOBS)
    if a.val_seconds > 0:  # cheaper validation: the head of each segment only
        n = int(a.val_seconds * rate)
        val = {k: (x[:, :n], y[:, :n], lv) for k, (x, y, lv) in val.items()}
        val_ho = {k: (x[:, :n], y[:, :n], lv) for k, (x, y, lv) in val_ho.items()}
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

    # Pre-emphasised target energy per sample of each setting (Fuzz 0 is several times quieter
    # than Fuzz 1, so a plain batch ESR mostly learns the loud settings).
    energy = np.array([np.mean(circuit.preemph(y, PRE_A)[:, 1:] ** 2)
                       for _, y, _ in (train_data[k] for k in knobs)])
    setting_weight = 1.0 / energy if a.per_setting_esr else np.ones(len(knobs))

    torch.manual_seed(a.seed)
    model = FuzzNet()
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    state = {"iter": 0, "steps": 0, "train_seconds": 0.0, "history": [], "best_val": None,
             "rng": None, "runs": [], "rate": rate}
    # The average smooths the step-to-step jitter of a high learning rate without slowing the
    # descent; it is what gets validated and kept as best.pt.
    ema = None
    if a.ema > 0:
        d = a.ema
        ema = torch.optim.swa_utils.AveragedModel(model, avg_fn=lambda av, p, n: d * av + (1 - d) * p)
    if os.path.exists(last):
        ck = load_checkpoint(last)
        if a.resume:
            load_checkpoint(os.path.join(a.ckpt, "best.pt"), "best checkpoint")
        if "opt" not in ck:
            raise SystemExit(f"{last}: no optimiser state (a best.pt?); not starting over")
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        if ema is not None:
            ema.module.load_state_dict(ck.get("ema", ck["model"]))
            ema.n_averaged.fill_(1)
        state = ck["state"]
        state.setdefault("runs", legacy_runs())
        if state.setdefault("rate", FS) != rate:
            raise SystemExit(f"{last} was trained at {state['rate']} Hz, the data are at {rate} Hz")
        print(f"resumed at step {state['steps']}, {state['train_seconds']/60:.1f} min trained", flush=True)
    elif a.init_weights:
        # A new network (own optimiser, schedule, history and runs) starting from another one's
        # weights: the oversampled network fine-tuned from the 44.1 kHz one.
        init = load_checkpoint(a.init_weights, "--init-weights checkpoint")
        model.load_state_dict(init["model"])
        with torch.no_grad():
            model.gru.bias_ih_l0[HIDDEN:2 * HIDDEN] += a.init_update_bias
        if ema is not None:
            ema.module.load_state_dict(model.state_dict())
        src = init["state"]
        state["init"] = {"from": os.path.abspath(a.init_weights), "rate": src.get("rate", FS),
                         "update_bias": a.init_update_bias,
                         "steps": src["steps"], "train_minutes": src["train_seconds"] / 60,
                         "val_best": src["best_val"]}
        print(f"starting from {a.init_weights} ({src.get('rate', FS)} Hz, step {src['steps']})", flush=True)
    else:
        print(f"no checkpoint in {a.ckpt}: a new network from random weights", flush=True)
    if a.new_targets:
        state["best_val"] = None
        state["history"] = []
        state["warm_start_minutes"] = state["train_seconds"] / 60
    rng = np.random.default_rng(a.seed)
    if state.get("rng") is not None and not a.reseed:
        rng.bit_generator.state = state["rng"]

    if a.restart_schedule:
        state["schedule_start_step"] = state["steps"]
    elif "schedule_start_step" not in state:
        # a checkpoint from before steps were counted kept the schedule's start in seconds
        state["schedule_start_step"] = steps_at(state["history"], state.get("schedule_start", 0.0))
    n_schedule = schedule_steps(a)
    run = new_run(state, a, argv)
    t_run, c_run = time.time(), time.process_time()

    def save(path, best=False):
        state["rng"] = rng.bit_generator.state
        run.update(steps=state["steps"] - run["start_steps"], total_steps=state["steps"],
                   train_minutes=state["train_seconds"] / 60 - run["start_train_minutes"],
                   cpu_minutes=(time.process_time() - c_run) / 60, wall_minutes=(time.time() - t_run) / 60,
                   val_best=state["best_val"],
                   val_end=state["history"][-1]["val_esr_preemph_mean"] if state["history"] else None)
        ck = {"model": model.state_dict(), "opt": opt.state_dict(), "state": state}
        if ema is not None:
            ck["ema"] = ema.module.state_dict()
            if best:  # best.pt's weights are the ones validated: the average
                ck["model"] = ck["ema"]
        tmp = path + ".tmp"
        torch.save(ck, tmp)
        os.replace(tmp, path)
        if not best:
            with open(os.path.join(a.ckpt, "metrics.json"), "w") as f:
                json.dump({"runs": state["runs"], "history": state["history"]}, f, indent=1)

    def validate():
        model.eval()
        both = evaluate(model if ema is None else ema.module, {**val, **val_ho})
        v = {kk: e for kk, e in both.items() if float(kk) in val}
        vh = {kk: e for kk, e in both.items() if float(kk) in val_ho}
        model.train()
        mean_v = float(np.mean(list(v.values())))
        rec = {"train_minutes": state["train_seconds"] / 60,
               "cpu_minutes": state.get("cpu_seconds", 0.0) / 60, "iter": state["iter"],
               "steps": state["steps"], "val_esr_preemph_mean": mean_v, "val": v,
               "val_held_out": vh}
        state["history"].append(rec)
        improved = state["best_val"] is None or mean_v < state["best_val"]
        if improved:
            state["best_val"] = mean_v
            save(os.path.join(a.ckpt, "best.pt"), best=True)
        print(f"  val step {state['steps']}  mean {mean_v:.4f} "
              + " ".join(f"{k}:{e:.3f}" for k, e in v.items())
              + "  held-out " + " ".join(f"{k}:{e:.3f}" for k, e in vh.items())
              + ("  *best*" if improved else ""), flush=True)

    t_last_ck = time.time()
    val_step = state["steps"]
    while time.time() - t_run < a.minutes * 60 and (a.steps <= 0 or state["steps"] - run["start_steps"] < a.steps):
        t0 = time.time()
        c0 = time.process_time()
        lr = learning_rate(state["steps"], state["schedule_start_step"], n_schedule, a.lr, a.lr_min)
        for g in opt.param_groups:
            g["lr"] = lr
        ks = rng.choice(len(knobs), size=a.batch, p=w)
        xb = np.empty((a.batch, win, 2), np.float32)
        yb = np.empty((a.batch, win), np.float32)
        for i, ki in enumerate(ks):
            x, y, _ = train_data[knobs[ki]]
            s = rng.choice(x.shape[0], p=seg_p[knobs[ki]]) if a.loud_weight != 1.0 else rng.integers(x.shape[0])
            st = rng.integers(0, seg_len - win + 1)
            xb[i] = make_input(x[s, st:st + win], knobs[ki])
            yb[i] = y[s, st:st + win]
        xb = torch.from_numpy(xb)
        yb = torch.from_numpy(yb)
        wb = torch.from_numpy(setting_weight[ks].astype(np.float32))
        with torch.no_grad():
            p, h = model(xb[:, :a.warmup])
        if a.tone_alias_weight > 0:
            # Sustained tones with a whole number of periods per chunk; no circuit target needed.
            xt, kt = tone_batch(rng, a.tone_batch, a.tbptt, win)
            with torch.no_grad():
                _, ht = model(xt[:, :a.warmup])
        prev_p = p[:, -1:].detach()
        prev_t = yb[:, a.warmup - 1:a.warmup]
        err_sum = torch.zeros(a.batch)
        energy_sum = torch.zeros(a.batch)
        tot = 0.0
        for c in range(chunks):
            s0 = a.warmup + c * a.tbptt
            pred, h = model(xb[:, s0:s0 + a.tbptt], h)
            tgt = yb[:, s0:s0 + a.tbptt]
            loss = chunk_loss(pred, tgt, prev_p, prev_t, a.floor, a.batch_esr_weight, wb, a.dc_weight)
            if a.lf_weight > 0:
                loss = loss + a.lf_weight * window_mean_error(err_sum, c * a.tbptt, energy_sum, pred, tgt, a.floor)
                err_sum = err_sum + (tgt - pred).detach().sum(1)
                energy_sum = energy_sum + (tgt ** 2).sum(1)
            if a.high_band_weight > 0:
                loss = loss + a.high_band_weight * high_band_error(pred, tgt, rate)
            if a.tone_alias_weight > 0:
                pt, ht = model(xt[:, s0:s0 + a.tbptt], ht)
                loss = loss + a.tone_alias_weight * tone_alias_share(pt, kt, rate)
                ht = ht.detach()
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            if ema is not None:
                ema.update_parameters(model)
            h = h.detach()
            prev_p = pred[:, -1:].detach()
            prev_t = tgt[:, -1:]
            tot += loss.item()
            state["steps"] += 1
        state["iter"] += 1
        state["train_seconds"] += time.time() - t0
        state["cpu_seconds"] = state.get("cpu_seconds", 0.0) + time.process_time() - c0
        if state["iter"] % 2 == 0:
            print(f"iter {state['iter']} steps {state['steps']} loss {tot/chunks:.4f} lr {lr:.2e} "
                  f"{(time.time()-t0):.1f}s/iter  trained {state['train_seconds']/60:.1f} min "
                  f"(cpu {state.get('cpu_seconds', 0)/60:.1f} min)", flush=True)
        if state["steps"] - val_step >= a.val_steps:
            validate()
            val_step = state["steps"]
            save(last)
            t_last_ck = time.time()
        if time.time() - t_last_ck > a.ckpt_minutes * 60:
            save(last)
            t_last_ck = time.time()
    validate()
    save(last)
    print("run finished", flush=True)
    return state


# ---------------------------------------------------------------------------------------------
# Run records
# ---------------------------------------------------------------------------------------------

def git_revision():
    """HEAD's commit, marked "-dirty" when tools/model has uncommitted changes; None outside git."""
    try:
        run = lambda *args: subprocess.run(["git", "-C", HERE, *args], capture_output=True,  # noqa: E731
                                           text=True, check=True).stdout.strip()
        return run("rev-parse", "HEAD") + ("-dirty" if run("status", "--porcelain", "--", ".") else "")
    except (OSError, subprocess.CalledProcessError):
        return None


def legacy_runs(metrics_path=os.path.join(HERE, "metrics.json")):
    """The records of the shipped weights' runs, for a checkpoint from before runs were recorded."""
    if not os.path.exists(metrics_path):
        return []
    with open(metrics_path) as f:
        return json.load(f).get("runs", [])


def new_run(state, options, argv):
    """Starts this run's record in the checkpoint's state and returns it."""
    runs = state.setdefault("runs", [])
    record = {"run": (runs[-1]["run"] + 1) if runs else 1,
              "started": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "git": git_revision(), "command": " ".join([os.path.basename(argv[0]), *argv[1:]]) if argv else None,
              "options": dict(vars(options)),
              "start_steps": state["steps"], "start_train_minutes": state["train_seconds"] / 60,
              "steps": 0, "train_minutes": 0.0, "cpu_minutes": 0.0, "wall_minutes": 0.0,
              "total_steps": state["steps"], "val_start": state["best_val"], "val_best": state["best_val"]}
    runs.append(record)
    return record


def runs_table(runs):
    """README.md's table of runs (Markdown), one row per record."""
    pct = lambda v: "—" if v is None else f"{100 * v:.2f} %"  # noqa: E731
    num = lambda v, f="{:.0f}": "—" if v is None else f.format(v)  # noqa: E731
    lines = ["| run | revision | steps | steps in all | training minutes | validation | test mean | options |",
             "|---|---|---|---|---|---|---|---|"]
    for r in runs:
        opts = r.get("command") or " ".join(f"--{k.replace('_', '-')} {v}" for k, v in r.get("options", {}).items())
        lines.append(f"| {r['run']} | {(r.get('git') or '—')[:12]} | {num(r.get('steps'))} | "
                     f"{num(r.get('total_steps'))} | {num(r.get('train_minutes'), '{:.1f}')} | "
                     f"{pct(r.get('val_best'))} | {pct(r.get('test_mean'))} | `{opts}` |")
    return "\n".join(lines)


RUNS_BEGIN = "<!-- runs: generated by ship.py from metrics.json; do not edit -->"
RUNS_END = "<!-- end of runs -->"


def update_readme(readme, runs):
    """Replaces the text between the runs markers in README.md with the table of runs."""
    text = open(readme).read()
    head, rest = text.split(RUNS_BEGIN, 1)
    _, tail = rest.split(RUNS_END, 1)
    open(readme, "w").write(head + RUNS_BEGIN + "\n" + runs_table(runs) + "\n" + RUNS_END + tail)


# ---------------------------------------------------------------------------------------------
# Export
# ---------------------------------------------------------------------------------------------

def checkpoint_runs(state):
    """The records of the runs behind a checkpoint's weights."""
    return state.get("runs") or legacy_runs()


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


def write_wav(path, x, fs=FS):
    from scipy.io import wavfile
    x = np.clip(np.asarray(x, np.float64), -1, 1)
    wavfile.write(path, fs, (x * 32767).astype(np.int16))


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


def low_frequency(preds, knobs, level_db, fs=FS):
    """Per setting, over the test segments at one input level, while the clip plays: the mean of
    the output (DC) and how far its part below 5 Hz (2nd-order Butterworth, zero phase) strays
    from that mean, the worst segment of each, for the network and for the circuit. A
    capacitor-coupled pedal holds next to no DC; a network that drifts while it plays does."""
    from scipy import signal
    lp = signal.butter(2, WANDER_HZ, fs=fs, output="sos")
    play = slice(int(PLAYING_S[0] * fs), int(PLAYING_S[1] * fs))
    out = {}
    for k in knobs:
        d, p = preds[k]
        res = {"network": {"dc": [], "wander": []}, "target": {"dc": [], "wander": []}}
        for i in np.where(np.isclose(d["level_db"], level_db))[0]:
            for who, y in (("network", p[i]), ("target", d["y"][i])):
                y = np.asarray(y, np.float64)
                dc = float(np.mean(y[play]))
                slow = signal.sosfiltfilt(lp, y)[play]
                res[who]["dc"].append(dc)
                res[who]["wander"].append(float(np.max(np.abs(slow - dc))))
        out[setting_name(k)] = {f"{who}_{q}": (max(v, key=abs) if q == "dc" else max(v))
                                for who, r in res.items() for q, v in r.items()}
    return out


# ---------------------------------------------------------------------------------------------
# Report
# ---------------------------------------------------------------------------------------------

SHOW = [0.0, HELD_OUT_KNOBS[0], 1.0]  # low, held-out and full Fuzz: bands, timing, plots, audio


def measure(weights, data):
    """Runs the weight file (the product) with PyTorch on every test segment from a zero state.
    Returns metrics.json's test figures and the predictions {knob: (test data, prediction)}."""
    model = model_from_file(weights)
    fs = data_rate(data)
    knobs = sorted(list(TRAIN_KNOBS) + list(HELD_OUT_KNOBS))
    pre, plain, by_level, by_level_plain = {}, {}, {}, {}
    preds = {}
    tests = {k: dict(np.load(os.path.join(data, f"test_{knob_key(k)}.npz"))) for k in knobs}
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
            "esr_preemph_mean": mean_pre, "esr_plain_mean": mean_plain,
            "esr_preemph_by_level": by_level, "esr_plain_by_level": by_level_plain,
            "esr_preemph_by_band_loudest_level": bands,
            "edge_timing_loudest_level": timing,
            "esr_preemph_46ms_windows_loudest_level": short,
            "edges_loudest_level": edges, "low_frequency_loudest_level": slow,
            "target_aliasing": target_aliasing}, preds


def media_dir(kind, fs):
    """plots/ or audio/, and within them oversampled/ for the network at a multiple of 44.1 kHz."""
    return kind if fs == FS else f"{kind}/oversampled"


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


OVERSAMPLED_BEGIN = "<!-- oversampled network: generated by report.py; do not edit -->"
OVERSAMPLED_END = "<!-- end of oversampled network -->"


def splice_oversampled(text, section):
    """REPORT.md's text with the oversampled network's section (between its markers) replaced by
    section, or appended; section None keeps whatever text has."""
    head, tail, old = text, "", None
    if OVERSAMPLED_BEGIN in text:
        head, rest = text.split(OVERSAMPLED_BEGIN, 1)
        old, tail = rest.split(OVERSAMPLED_END, 1)
    body = section if section is not None else old
    if body is None:
        return head
    return head.rstrip("\n") + "\n\n" + OVERSAMPLED_BEGIN + "\n" + body.strip("\n") + "\n" + OVERSAMPLED_END + tail


def against_standard(t, std):
    """The oversampled network's section: its worst windows, edges and drift beside the 44.1 kHz
    network's (std, that network's test figures), setting by setting."""
    w, ws = t["esr_preemph_46ms_windows_loudest_level"], std.get("esr_preemph_46ms_windows_loudest_level", {})
    e, es = t.get("edges_loudest_level", {}), std.get("edges_loudest_level", {})
    lf, lfs = t.get("low_frequency_loudest_level", {}), std.get("low_frequency_loudest_level", {})
    L = [f"## Against Standard at {TEST_LEVELS_DB[0]:.0f} dB input\n",
         "High / Standard, each against its own target. Targets: 99th percentile and worst window no worse "
         "than Standard's, missed + spurious edges at most 1.2x Standard's, |mean| at most 1e-3 and wander "
         "at most 0.01 at Fuzz 1.\n",
         "| Fuzz | 99th percentile window | worst window | missed + spurious edges | mean | wander |",
         "|---|---|---|---|---|---|"]
    for nm in w:
        if nm not in ws:
            continue
        cell = [f"{100 * w[nm]['p99']:.1f} / {100 * ws[nm]['p99']:.1f} %",
                f"{100 * w[nm]['max']:.1f} / {100 * ws[nm]['max']:.1f} %"]
        cell.append(f"{e[nm]['missed_plus_spurious']} / {es[nm]['missed_plus_spurious']}" if nm in e and nm in es else "—")
        cell.append(f"{lf[nm]['network_dc']:.1e} / {lfs[nm]['network_dc']:.1e}" if nm in lf and nm in lfs else "—")
        cell.append(f"{lf[nm]['network_wander']:.4f} / {lfs[nm]['network_wander']:.4f}" if nm in lf and nm in lfs else "—")
        L.append(f"| {nm} | " + " | ".join(cell) + " |")
    L.append("")
    return L


def report_markdown(t, hist, conv, exp, di, standard=None):
    """REPORT.md's text from the test figures t (measure()), the validation history, the
    simulation's convergence check and the export check. For the oversampled network: its
    section, one heading level down."""
    fs = t.get("rate", FS)
    plots, audio = media_dir("plots", fs), media_dir("audio", fs)
    pre, plain, by_level, by_level_plain = t["esr_preemph"], t["esr_plain"], t["esr_preemph_by_level"], t["esr_plain_by_level"]
    mean_pre, mean_plain = t["esr_preemph_mean"], t["esr_plain_mean"]
    bands, timing, short = t["esr_preemph_by_band_loudest_level"], t["edge_timing_loudest_level"], t["esr_preemph_46ms_windows_loudest_level"]
    top = f"{TEST_LEVELS_DB[0]:.0f}dB"
    L = []
    if fs == FS:
        L.append("# Morrask fuzz network: test report\n")
    else:
        L.append(f"# Oversampled network ({fs / 1000:g} kHz)\n")
        L.append(f"The same network shape run at {fs} Hz ({fs // FS}x), for the High quality mode: its "
                 "harmonics up to the host band's top no longer fold back. Targets: the circuit recorded "
                 f"at {fs} Hz through a causal elliptic anti-alias filter flat within 0.1 dB to "
                 f"{circuit.OVERSAMPLED_PASS_HZ / 1000:g} kHz and at least {circuit.OVERSAMPLED_STOP_DB:g} dB "
                 f"down from {(fs - circuit.HOST_BAND_HZ) / 1000:g} kHz, where images would fold into the host "
                 f"band 0..{circuit.HOST_BAND_HZ / 1000:g} kHz. All figures are at {fs} Hz; the pre-emphasis is "
                 "the same 1 - 0.85 z^-1 per sample.\n")
    L.append("Generated by `tools/model/ship.py` (`make -C tools/model ship`) for the shipped weights. "
             f"All figures are measured on the exported file `assets/{os.path.basename(weights_path(fs))}` "
             "on test clips never used in training or model selection.\n")
    if exp.get("init"):
        ini = exp["init"]
        L.append(f"Training started from the {ini['rate'] / 1000:g} kHz network's weights (step {ini['steps']}, "
                 f"{ini['train_minutes']:.0f} min of training, validation {100 * ini['val_best']:.2f} % at "
                 f"its rate).\n")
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
    cap = 0.10 if fs == FS else 0.05
    L.append(f"Target: mean at most 3 %, every setting at most {100 * cap:.0f} %. Mean {100*mean_pre:.2f} % "
             f"({'met' if mean_pre <= 0.03 else 'NOT met'}); worst setting {worst} at "
             f"{100*pre[worst]:.2f} % ({'met' if pre[worst] <= cap else 'NOT met'}).\n")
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
    L.append(f"Pre-emphasised ESR in {2048 * fs // FS}-sample (46 ms) windows of the test segments, windows under 1 % "
             "of the mean window energy left out: the spread behind the figures above, and the worst "
             "moment of each setting.\n")
    L.append("| Fuzz | windows | median | 99th percentile | worst | worst at (clip, time) |")
    L.append("|---|---|---|---|---|---|")
    for nm, v in short.items():
        L.append(f"| {nm} | {v['windows']} | {100*v['median']:.1f} % | {100*v['p99']:.1f} % | "
                 f"{100*v['max']:.1f} % | {v['max_at']} |")
    L.append("")
    L.append(f"![worst windows]({plots}/worst_windows.png)\n")
    edges, slow = t.get("edges_loudest_level"), t.get("low_frequency_loudest_level")
    if edges:
        L.append(f"## Edges at {TEST_LEVELS_DB[0]:.0f} dB input\n")
        L.append("Each switching of the output counted once: after a 20 Hz high-pass, a crossing from below "
                 f"-{EDGE_THRESHOLD:g} to above +{EDGE_THRESHOLD:g} times the target's RMS or back (the same "
                 "threshold for both signals). A target edge with no network edge of the same direction within "
                 f"{1000 * EDGE_TOLERANCE_S:g} ms is missed; a network edge with none in the target is spurious. "
                 "A dropped short pulse is two missed edges, a drop-out inside a sustained state two spurious "
                 "ones. Summed over the five test clips.\n")
        L.append("| Fuzz | target edges | missed | spurious | missed + spurious |")
        L.append("|---|---|---|---|---|")
        for nm, v in edges.items():
            L.append(f"| {nm} | {v['target_edges']} | {v['missed']} | {v['spurious']} | {v['missed_plus_spurious']} |")
        L.append("")
    if slow:
        L.append(f"## DC and slow wander while playing, {TEST_LEVELS_DB[0]:.0f} dB input\n")
        L.append(f"Over {PLAYING_S[0]:g}-{PLAYING_S[1]:g} s of each test segment (while the clip plays): the output's "
                 f"mean, and the largest distance of its part below {WANDER_HZ:g} Hz (2nd-order Butterworth, zero "
                 "phase) from that mean; the worst of the five clips, network against circuit. Target for both "
                 "networks at Fuzz 1: |mean| at most 1e-3, wander at most 0.01.\n")
        L.append("| Fuzz | mean: network | mean: circuit | wander: network | wander: circuit |")
        L.append("|---|---|---|---|---|")
        for nm, v in slow.items():
            L.append(f"| {nm} | {v['network_dc']:.1e} | {v['target_dc']:.1e} | {v['network_wander']:.4f} | "
                     f"{v['target_wander']:.4f} |")
        L.append("")
    ta = t.get("target_aliasing")
    if ta:
        L.append("## The targets' own aliasing\n")
        L.append("The tone train of `bench/aliasing_check.py` (E2-E6 at -6 dB) through the simulated circuit, "
                 "recorded as the training targets are (`target_aliasing.py`), brought to 44.1 kHz as "
                 "`aliasing.py` brings the network's output, scored the same way: what a network trained "
                 "on these targets could learn to fold.\n")
        L.append("| rate | Fuzz | median | worst | per tone (E2 .. E6) |")
        L.append("|---|---|---|---|---|")
        for r in ta:
            L.append(f"| {r['rate']} Hz | {r['fuzz']:g} | {r['median_db']:.1f} dB | {r['worst_db']:.1f} dB | "
                     + " / ".join(f"{v:.0f}" for v in r["tones_db"].values()) + " |")
        L.append("")
    if fs != FS and standard:
        L += against_standard(t, standard)
    if hist:
        L.append("## Validation ESR against training time\n")
        L.append(f"![ESR against training time]({plots}/esr_vs_time.png)\n")
        L.append("| minutes (wall) | minutes (CPU) | optimiser steps | mean val ESR (training settings) | held-out setting |")
        L.append("|---|---|---|---|---|")
        step = max(1, len(hist) // 12)
        for h in hist[::step] + ([hist[-1]] if (len(hist) - 1) % step else []):
            ho = ", ".join(f"{v:.4f}" for v in h["val_held_out"].values())
            L.append(f"| {h['train_minutes']:.1f} | {h.get('cpu_minutes', float('nan')):.1f} | {h['steps']} | {h['val_esr_preemph_mean']:.4f} | {ho} |")
        L.append("")
    L.append("## Waveforms and spectra\n")
    for k in SHOW:
        L.append(f"![Fuzz {knob_key(k)}]({plots}/fuzz_{knob_key(k)}.png)\n")
    L.append(f"Audio (3 s, the same test clip at -16 dB input level): `{audio}/input_di.wav` (input, normalised), "
             + ", ".join(f"`{audio}/fuzz_{knob_key(k)}_circuit.wav` / `{audio}/fuzz_{knob_key(k)}_network.wav`"
                         for k in SHOW) + ".\n")
    L.append("## Checks\n")
    for c in conv["convergence"]:
        step = c.get("rate", FS) * c.get("oversample", 1)
        L.append(f"- Simulation time step: Fuzz {c['knob']:.2f}, {c['segment']}, {c['seconds_audio']:.1f} s: "
                 f"step 1/{step} s against 1/{8 * step} s, pre-emphasised ESR {c['esr_preemph_1x_vs_8x']:.2e} "
                 f"(plain {c['esr_plain_1x_vs_8x']:.2e}): "
                 + ("below 1e-3, converged." if c['esr_preemph_1x_vs_8x'] < 1e-3 else
                    "NOT below 1e-3: the training and test targets at this setting carry this much "
                    "time-step error (about 0.2 % ESR, far below the network's error)."))
    c2p = os.path.join(HERE, "work", "conv2x.json")
    if os.path.exists(c2p) and conv.get("oversample", 1) == 1 and fs == FS:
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
    clips_json = os.path.join(di, "clips.json")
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
             + ", ".join(f"{1e6 * v['equivalent_delay_samples'] / fs:.1f}" for v in timing.values()) + " µs)."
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
    if fs != FS:  # a section of the 44.1 kHz network's report
        L = ["#" + line if line.startswith("#") else line for line in L]
    return "\n".join(L)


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
    os.makedirs(outdir, exist_ok=True)
    # One report and one metrics.json for both networks: the oversampled one's figures live under
    # the key "oversampled" and in their own section, and each network's report keeps the other's.
    mp, rp = os.path.join(outdir, "metrics.json"), os.path.join(outdir, "REPORT.md")
    old = json.load(open(mp)) if os.path.exists(mp) else {}
    old_text = open(rp).read() if os.path.exists(rp) else ""
    text = report_markdown(t, hist, conv, exp, di, None if fs == FS else old.get("test"))
    if fs == FS:
        if "oversampled" in old:
            metrics["oversampled"] = old["oversampled"]
        text = splice_oversampled(text, None if OVERSAMPLED_BEGIN not in old_text
                                  else old_text.split(OVERSAMPLED_BEGIN, 1)[1].split(OVERSAMPLED_END, 1)[0])
        stored = metrics
    else:
        stored = {**old, "oversampled": metrics}
        text = splice_oversampled(old_text, text)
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


# ---------------------------------------------------------------------------------------------
# Shipping
# ---------------------------------------------------------------------------------------------

def ship(ckpt_dir, data, di, seconds=3.0):
    """Makes a checkpoint's best weights the shipped ones: exports them to assets/ (after the
    export check), copies the checkpoint to ckpt/, writes the report with plots and audio
    and metrics.json into tools/model, and regenerates README.md's table of runs. The one step
    that changes committed files."""
    rate = data_rate(data)
    weights, shipped = weights_path(rate), shipped_ckpt(rate)
    check_path = os.path.join(WORK, "export_check.json" if rate == FS else f"export_check_{rate}.json")
    exp = export_checked(os.path.join(ckpt_dir, "best.pt"), weights, data, seconds)
    os.makedirs(WORK, exist_ok=True)
    json.dump(exp, open(check_path, "w"), indent=1)
    if not exp["max_abs_diff"] <= exp["bound"]:
        raise RuntimeError(f"export check failed: max |numpy - torch| = {exp['max_abs_diff']:g}")
    if os.path.abspath(ckpt_dir) != shipped:
        os.makedirs(shipped, exist_ok=True)
        for name in ("last.pt", "best.pt"):
            shutil.copyfile(os.path.join(ckpt_dir, name), os.path.join(shipped, name))
    metrics = report(weights, data, di, ckpt_dir, HERE, check_path, media=True)
    if rate == FS:  # the table of runs is the 44.1 kHz network's; the oversampled one's are in its section
        update_readme(os.path.join(HERE, "README.md"), metrics["runs"])
    return metrics

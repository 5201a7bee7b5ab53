#!/usr/bin/python3
"""Train the GRU on the simulated circuit, resumable from its last checkpoint.

Each iteration takes a batch of windows cut from the training segments at random
positions (full Fuzz drawn more often), runs a warm-up without gradients, then
walks the rest of the window in truncated back-propagation chunks, one
optimiser step per chunk, carrying the hidden state.

Loss per chunk: ESR after pre-emphasis (1 - 0.85 z^-1), computed per window with
a small energy floor so quiet passages count (optionally blended with the ESR of
the whole batch, --batch-esr-weight, with each setting weighed as in the mean of
the per-setting figures, --per-setting-esr), plus a DC term.

Checkpoints: work/ckpt/last.pt every --ckpt-minutes; work/ckpt/best.pt whenever
the validation ESR (training settings only; the held-out setting is logged but
never used for selection) improves. With --ema the validated and kept weights
are a moving average of the trained ones. --minutes is the time for this run; the
learning rate decays geometrically with the total training time across runs
(--schedule-minutes), or from this run's start with --restart-schedule.
"""
import argparse
import json
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import circuit  # noqa: E402
from net import FuzzNet  # noqa: E402
from settings import TRAIN_KNOBS, HELD_OUT_KNOBS, knob_key  # noqa: E402

torch.set_num_threads(1)
PRE_A = 0.85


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


def chunk_loss(pred, target, prev_p, prev_t, floor, batch_weight=0.0, window_weight=None):
    """Pre-emphasised ESR + DC term.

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
    return esr + dc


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.path.join(HERE, "work", "data"))
    ap.add_argument("--ckpt", default=os.path.join(HERE, "work", "ckpt"))
    ap.add_argument("--minutes", type=float, default=60.0, help="wall time for this run")
    ap.add_argument("--schedule-minutes", type=float, default=100.0,
                    help="total training time over which the learning rate decays")
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--warmup", type=int, default=2048)
    ap.add_argument("--tbptt", type=int, default=512)
    ap.add_argument("--chunks", type=int, default=16, help="TBPTT chunks per window")
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--lr-min", type=float, default=2e-4)
    ap.add_argument("--full-fuzz-weight", type=float, default=2.0,
                    help="how much more often windows are drawn at Fuzz 1")
    ap.add_argument("--val-minutes", type=float, default=5.0,
                    help="training time (not wall time) between validations")
    ap.add_argument("--val-seconds", type=float, default=0.0,
                    help="validate on the first seconds of each segment (0: whole segments)")
    ap.add_argument("--ckpt-minutes", type=float, default=3.0)
    ap.add_argument("--floor", type=float, default=3e-6,
                    help="energy floor per sample in the per-window ESR (V^2)")
    ap.add_argument("--batch-esr-weight", type=float, default=0.0,
                    help="share of the loss given to the whole-batch ESR instead of the per-window mean")
    ap.add_argument("--per-setting-esr", action="store_true",
                    help="in the whole-batch ESR, divide each window's error and energy by its "
                         "setting's mean target energy: the settings then count as in the mean of "
                         "the per-setting test figures, not by how loud each one is")
    ap.add_argument("--ema", type=float, default=0.0,
                    help="validate and keep an exponential moving average of the weights with this "
                         "per-step decay (e.g. 0.999); 0 = the weights themselves")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--restart-schedule", action="store_true",
                    help="start the learning-rate decay afresh from this run's start (warm restart)")
    ap.add_argument("--new-targets", action="store_true",
                    help="the data changed since the checkpoint: forget its best validation and history")
    ap.add_argument("--reseed", action="store_true",
                    help="draw windows from --seed instead of the checkpoint's random state")
    a = ap.parse_args()
    os.makedirs(a.ckpt, exist_ok=True)

    train = load_split(a.data, "train", TRAIN_KNOBS)
    val = load_split(a.data, "val", TRAIN_KNOBS)
    val_ho = load_split(a.data, "val", HELD_OUT_KNOBS)
    if a.val_seconds > 0:  # cheaper validation: the head of each segment only
        n = int(a.val_seconds * 44100)
        val = {k: (x[:, :n], y[:, :n], lv) for k, (x, y, lv) in val.items()}
        val_ho = {k: (x[:, :n], y[:, :n], lv) for k, (x, y, lv) in val_ho.items()}
    knobs = sorted(train)
    w = np.array([a.full_fuzz_weight if k == 1.0 else 1.0 for k in knobs])
    w /= w.sum()
    seg_len = train[knobs[0]][0].shape[1]
    win = a.warmup + a.chunks * a.tbptt
    if win > seg_len:
        a.chunks = max(1, (seg_len - a.warmup) // a.tbptt)
        win = a.warmup + a.chunks * a.tbptt

    # Pre-emphasised target energy per sample of each setting (Fuzz 0 is several
    # times quieter than Fuzz 1, so a plain batch ESR mostly learns the loud settings).
    energy = np.array([np.mean(circuit.preemph(y, PRE_A)[:, 1:] ** 2)
                       for _, y, _ in (train[k] for k in knobs)])
    setting_weight = 1.0 / energy if a.per_setting_esr else np.ones(len(knobs))

    torch.manual_seed(a.seed)
    model = FuzzNet()
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    state = {"iter": 0, "steps": 0, "train_seconds": 0.0, "history": [], "best_val": None,
             "rng": None}
    # The average smooths the step-to-step jitter of a high learning rate without slowing the
    # descent; it is what gets validated and kept as best.pt.
    ema = None
    if a.ema > 0:
        d = a.ema
        ema = torch.optim.swa_utils.AveragedModel(model, avg_fn=lambda av, p, n: d * av + (1 - d) * p)
    last = os.path.join(a.ckpt, "last.pt")
    if os.path.exists(last):
        ck = torch.load(last)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        if ema is not None:
            ema.module.load_state_dict(ck.get("ema", ck["model"]))
            ema.n_averaged.fill_(1)
        state = ck["state"]
        print(f"resumed at iter {state['iter']}, {state['train_seconds']/60:.1f} min trained", flush=True)
    if a.new_targets:
        state["best_val"] = None
        state["history"] = []
        state["warm_start_minutes"] = state["train_seconds"] / 60
    rng = np.random.default_rng(a.seed)
    if state.get("rng") is not None and not a.reseed:
        rng.bit_generator.state = state["rng"]

    def save(path, best=False):
        state["rng"] = rng.bit_generator.state
        ck = {"model": model.state_dict(), "opt": opt.state_dict(), "state": state}
        if ema is not None:
            ck["ema"] = ema.module.state_dict()
            if best:  # best.pt's weights are the ones validated: the average
                ck["model"] = ck["ema"]
        tmp = path + ".tmp"
        torch.save(ck, tmp)
        os.replace(tmp, path)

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
        print(f"  val {state['train_seconds']/60:6.1f} min  mean {mean_v:.4f} "
              + " ".join(f"{k}:{e:.3f}" for k, e in v.items())
              + "  held-out " + " ".join(f"{k}:{e:.3f}" for k, e in vh.items())
              + ("  *best*" if improved else ""), flush=True)

    if a.restart_schedule:
        state["schedule_start"] = state["train_seconds"]
    state.setdefault("schedule_start", 0.0)
    lr0, lr_min, sched_min = a.lr, a.lr_min, a.schedule_minutes
    t_run = time.time()
    t_last_ck = time.time()
    t_val = state["train_seconds"]
    floor = a.floor
    while time.time() - t_run < a.minutes * 60:
        t0 = time.time()
        c0 = time.process_time()
        frac = min(1.0, (state["train_seconds"] - state["schedule_start"]) / (sched_min * 60))
        lr = lr0 * (lr_min / lr0) ** frac
        for g in opt.param_groups:
            g["lr"] = lr
        ks = rng.choice(len(knobs), size=a.batch, p=w)
        xb = np.empty((a.batch, win, 2), np.float32)
        yb = np.empty((a.batch, win), np.float32)
        for i, ki in enumerate(ks):
            x, y, _ = train[knobs[ki]]
            s = rng.integers(x.shape[0])
            st = rng.integers(0, seg_len - win + 1)
            xb[i] = make_input(x[s, st:st + win], knobs[ki])
            yb[i] = y[s, st:st + win]
        xb = torch.from_numpy(xb)
        yb = torch.from_numpy(yb)
        wb = torch.from_numpy(setting_weight[ks].astype(np.float32))
        with torch.no_grad():
            p, h = model(xb[:, :a.warmup])
        prev_p = p[:, -1:].detach()
        prev_t = yb[:, a.warmup - 1:a.warmup]
        tot = 0.0
        for c in range(a.chunks):
            s0 = a.warmup + c * a.tbptt
            pred, h = model(xb[:, s0:s0 + a.tbptt], h)
            tgt = yb[:, s0:s0 + a.tbptt]
            loss = chunk_loss(pred, tgt, prev_p, prev_t, floor, a.batch_esr_weight, wb)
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
            print(f"iter {state['iter']} steps {state['steps']} loss {tot/a.chunks:.4f} lr {lr:.2e} "
                  f"{(time.time()-t0):.1f}s/iter  trained {state['train_seconds']/60:.1f} min "
                  f"(cpu {state.get('cpu_seconds', 0)/60:.1f} min)", flush=True)
        if state["train_seconds"] - t_val > a.val_minutes * 60:
            validate()
            t_val = state["train_seconds"]
            save(last)
            t_last_ck = time.time()
        if time.time() - t_last_ck > a.ckpt_minutes * 60:
            save(last)
            t_last_ck = time.time()
    validate()
    save(last)
    json.dump(state["history"], open(os.path.join(a.ckpt, "history.json"), "w"), indent=1)
    print("run finished", flush=True)


if __name__ == "__main__":
    main()

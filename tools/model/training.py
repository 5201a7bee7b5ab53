"""The training loop: from the checkpoint in --ckpt (or a new network), windows drawn from the
training segments, truncated back-propagation through each, validation and checkpoints."""
import json
import os
import time

import numpy as np
import torch

from checkpoints import load_checkpoint
from inference import evaluate
from losses import (chunk_loss, heard_band_esr, high_band_error, peak_window_esr, setting_weights, tone_alias_share,
                    window_mean_error)
from measures import HEARD_EDGE_HZ
from net import FuzzNet, HIDDEN
from paths import FS, data_rate
from runs import legacy_runs, new_run
from schedule import learning_rate, schedule_steps, steps_at
from windows import WindowPlan, draw_batch, tone_batch, training_data


class Session:
    """One run's network, optimiser, weight average, checkpoint state and random draws."""

    def __init__(self, a, rate):
        self.a = a
        torch.manual_seed(a.seed)
        self.model = FuzzNet()
        self.opt = torch.optim.Adam(self.model.parameters(), lr=a.lr)
        self.state = {"iter": 0, "steps": 0, "train_seconds": 0.0, "history": [], "best_val": None,
                      "rng": None, "runs": [], "rate": rate}
        # The average smooths the step-to-step jitter of a high learning rate without slowing the
        # descent; it is what gets validated and kept as best.pt.
        self.ema = None
        if a.ema > 0:
            d = a.ema
            self.ema = torch.optim.swa_utils.AveragedModel(self.model,
                                                           avg_fn=lambda av, p, n: d * av + (1 - d) * p)
        self.rng = None
        self.run = None
        self.t_run = self.c_run = None


def restore(s, last, rate):
    """Continues the checkpoint at last when there is one, else starts from --init-weights or from
    random weights."""
    a, model, opt, ema = s.a, s.model, s.opt, s.ema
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
        s.state = state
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
        s.state["init"] = {"from": os.path.abspath(a.init_weights), "rate": src.get("rate", FS),
                           "update_bias": a.init_update_bias,
                           "steps": src["steps"], "train_minutes": src["train_seconds"] / 60,
                           "val_best": src["best_val"]}
        print(f"starting from {a.init_weights} ({src.get('rate', FS)} Hz, step {src['steps']})", flush=True)
    else:
        print(f"no checkpoint in {a.ckpt}: a new network from random weights", flush=True)


def start_run(s, argv):
    """This run's random draws, the schedule's start and the run's record. Returns the schedule's
    length in steps."""
    a, state = s.a, s.state
    if a.new_targets:
        state["best_val"] = None
        state["history"] = []
        state["warm_start_minutes"] = state["train_seconds"] / 60
    s.rng = np.random.default_rng(a.seed)
    if state.get("rng") is not None and not a.reseed:
        s.rng.bit_generator.state = state["rng"]

    if a.restart_schedule:
        state["schedule_start_step"] = state["steps"]
    elif "schedule_start_step" not in state:
        # a checkpoint from before steps were counted kept the schedule's start in seconds
        state["schedule_start_step"] = steps_at(state["history"], state.get("schedule_start", 0.0))
    n_schedule = schedule_steps(a)
    s.run = new_run(state, a, argv)
    s.t_run, s.c_run = time.time(), time.process_time()
    return n_schedule


def save(s, path, best=False):
    """Writes a checkpoint (through a temporary file, so a stopped run leaves the old one whole);
    last.pt also updates metrics.json beside it."""
    state, run = s.state, s.run
    state["rng"] = s.rng.bit_generator.state
    run.update(steps=state["steps"] - run["start_steps"], total_steps=state["steps"],
               train_minutes=state["train_seconds"] / 60 - run["start_train_minutes"],
               cpu_minutes=(time.process_time() - s.c_run) / 60, wall_minutes=(time.time() - s.t_run) / 60,
               val_best=state["best_val"],
               val_end=state["history"][-1]["val_esr_preemph_mean"] if state["history"] else None)
    ck = {"model": s.model.state_dict(), "opt": s.opt.state_dict(), "state": state}
    if s.ema is not None:
        ck["ema"] = s.ema.module.state_dict()
        if best:  # best.pt's weights are the ones validated: the average
            ck["model"] = ck["ema"]
    tmp = path + ".tmp"
    torch.save(ck, tmp)
    os.replace(tmp, path)
    if not best:
        with open(os.path.join(s.a.ckpt, "metrics.json"), "w") as f:
            json.dump({"runs": state["runs"], "history": state["history"]}, f, indent=1)


def validate(s, val, val_ho):
    """Validation ESR of the validated weights (the average, with --ema) on both validation sets,
    recorded in the history; best.pt when the training settings' mean improves. With
    --select-heard, an oversampled network's ESR as heard at 44.1 kHz is recorded too, and its mean
    chooses best.pt instead: it is what the test figures score."""
    model, state = s.model, s.state
    model.eval()
    heard_fs = s.state["rate"] if s.a.select_heard and s.state["rate"] != FS else None
    both, heard = evaluate(model if s.ema is None else s.ema.module, {**val, **val_ho}, heard_fs)
    v = {kk: e for kk, e in both.items() if float(kk) in val}
    vh = {kk: e for kk, e in both.items() if float(kk) in val_ho}
    model.train()
    mean_v = float(np.mean(list(v.values())))
    rec = {"train_minutes": state["train_seconds"] / 60,
           "cpu_minutes": state.get("cpu_seconds", 0.0) / 60, "iter": state["iter"],
           "steps": state["steps"], "val_esr_preemph_mean": mean_v, "val": v,
           "val_held_out": vh}
    chosen = mean_v
    if heard_fs:
        rec["val_heard"] = {kk: e for kk, e in heard.items() if float(kk) in val}
        rec["val_heard_mean"] = chosen = float(np.mean(list(rec["val_heard"].values())))
    state["history"].append(rec)
    # best_val is only compared with a figure of the same kind
    criterion = "heard" if heard_fs else "esr"
    if state.setdefault("best_criterion", "esr") != criterion:
        state["best_criterion"], state["best_val"] = criterion, None
    improved = state["best_val"] is None or chosen < state["best_val"]
    if improved:
        state["best_val"] = chosen
        save(s, os.path.join(s.a.ckpt, "best.pt"), best=True)
    print(f"  val step {state['steps']}  mean {mean_v:.4f} "
          + " ".join(f"{k}:{e:.3f}" for k, e in v.items())
          + "  held-out " + " ".join(f"{k}:{e:.3f}" for k, e in vh.items())
          + (f"  heard {chosen:.4f}" if heard_fs else "")
          + ("  *best*" if improved else ""), flush=True)


def train_window(s, plan, xb, yb, wb, rate):
    """A warm-up without gradients, then one optimiser step per truncated back-propagation chunk,
    carrying the state. Returns the chunks' summed loss."""
    a, model, opt = s.a, s.model, s.opt
    with torch.no_grad():
        p, h = model(xb[:, :a.warmup])
    if a.tone_alias_weight > 0:
        # Sustained tones with a whole number of periods per chunk; no circuit target needed.
        xt, kt = tone_batch(s.rng, a.tone_batch, a.tbptt, plan.win)
        with torch.no_grad():
            _, ht = model(xt[:, :a.warmup])
    prev_p = p[:, -1:].detach()
    prev_t = yb[:, a.warmup - 1:a.warmup]
    err_sum = torch.zeros(a.batch)
    energy_sum = torch.zeros(a.batch)
    tot = 0.0
    for c in range(plan.chunks):
        s0 = a.warmup + c * a.tbptt
        pred, h = model(xb[:, s0:s0 + a.tbptt], h)
        tgt = yb[:, s0:s0 + a.tbptt]
        loss = chunk_loss(pred, tgt, prev_p, prev_t, a.floor, a.batch_esr_weight, wb, a.dc_weight)
        if a.lf_weight > 0:
            loss = loss + a.lf_weight * window_mean_error(err_sum, c * a.tbptt, energy_sum, pred, tgt, a.floor)
            err_sum = err_sum + (tgt - pred).detach().sum(1)
            energy_sum = energy_sum + (tgt ** 2).sum(1)
        if a.heard_band_weight > 0:
            loss = loss + a.heard_band_weight * heard_band_esr(
                pred, tgt, rate, a.floor, a.batch_esr_weight, wb,
                *((HEARD_EDGE_HZ, 255, FS) if a.heard_band_at_host_rate else ()))
        if a.peak_esr_weight > 0:
            loss = loss + a.peak_esr_weight * peak_window_esr(pred, tgt, prev_p, prev_t, a.floor, a.peak_esr_power)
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
        if s.ema is not None:
            s.ema.update_parameters(model)
        h = h.detach()
        prev_p = pred[:, -1:].detach()
        prev_t = tgt[:, -1:]
        tot += loss.item()
        s.state["steps"] += 1
    return tot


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
    train_data, val, val_ho = training_data(a, rate)
    plan = WindowPlan(a, train_data)
    setting_weight = setting_weights(a, train_data, plan.knobs)

    s = Session(a, rate)
    restore(s, last, rate)
    n_schedule = start_run(s, argv)
    state = s.state

    if a.new_targets:  # the starting weights on the new data first: best.pt is never worse than them
        validate(s, val, val_ho)
    t_last_ck = time.time()
    val_step = state["steps"]
    while time.time() - s.t_run < a.minutes * 60 and (a.steps <= 0 or state["steps"] - s.run["start_steps"] < a.steps):
        t0 = time.time()
        c0 = time.process_time()
        lr = learning_rate(state["steps"], state["schedule_start_step"], n_schedule, a.lr, a.lr_min)
        for g in s.opt.param_groups:
            g["lr"] = lr
        xb, yb, ks = draw_batch(s.rng, plan, train_data, a.batch)
        wb = torch.from_numpy(setting_weight[ks].astype(np.float32))
        tot = train_window(s, plan, xb, yb, wb, rate)
        state["iter"] += 1
        state["train_seconds"] += time.time() - t0
        state["cpu_seconds"] = state.get("cpu_seconds", 0.0) + time.process_time() - c0
        if state["iter"] % 2 == 0:
            print(f"iter {state['iter']} steps {state['steps']} loss {tot/plan.chunks:.4f} lr {lr:.2e} "
                  f"{(time.time()-t0):.1f}s/iter  trained {state['train_seconds']/60:.1f} min "
                  f"(cpu {state.get('cpu_seconds', 0)/60:.1f} min)", flush=True)
        if state["steps"] - val_step >= a.val_steps:
            validate(s, val, val_ho)
            val_step = state["steps"]
            save(s, last)
            t_last_ck = time.time()
        if time.time() - t_last_ck > a.ckpt_minutes * 60:
            save(s, last)
            t_last_ck = time.time()
    validate(s, val, val_ho)
    save(s, last)
    print("run finished", flush=True)
    return state

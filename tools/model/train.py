#!/usr/bin/python3
"""Train the GRU on the simulated circuit, resumable from its last checkpoint (pipeline.train).

Each iteration takes a batch of windows cut from the training segments at random
positions (full Fuzz drawn more often), runs a warm-up without gradients, then
walks the rest of the window in truncated back-propagation chunks, one
optimiser step per chunk, carrying the hidden state.

Loss per chunk: ESR after pre-emphasis (1 - 0.85 z^-1), computed per window with
a small energy floor so quiet passages count (optionally blended with the ESR of
the whole batch, --batch-esr-weight, with each setting weighed as in the mean of
the per-setting figures, --per-setting-esr), plus a DC term.

Checkpoints: work/ckpt/last.pt every --ckpt-minutes and at each validation (every
--val-steps); work/ckpt/best.pt whenever the validation ESR (training settings only;
the held-out setting is logged but never used for selection) improves. With --ema
the validated and kept weights are a moving average of the trained ones. The run
lasts --steps optimiser steps (or --minutes of wall time, whichever ends first); the
learning rate decays geometrically over --schedule-steps optimiser steps counted
across runs, or from this run's first step with --restart-schedule. Each run's
options, git revision, steps and times are recorded in the checkpoints and in
work/ckpt/metrics.json. The model rate is the data's (simulate.py --rate); a checkpoint
never resumes on data at another rate, but --init-weights may start from one.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paths import WORK  # noqa: E402  (the options need no torch; training does)


def arguments():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.path.join(WORK, "data"))
    ap.add_argument("--ckpt", default=os.path.join(WORK, "ckpt"))
    ap.add_argument("--steps", type=int, default=0,
                    help="optimiser steps for this run (0: until --minutes have passed)")
    ap.add_argument("--minutes", type=float, default=60.0, help="wall time for this run at most")
    ap.add_argument("--schedule-steps", type=int, default=20000,
                    help="optimiser steps over which the learning rate decays from --lr to --lr-min")
    ap.add_argument("--schedule-minutes", type=float, default=None,
                    help="the decay's length given as minutes of training, as the shipped runs gave it, "
                         "turned into steps at the shipped run's rate (pipeline.STEPS_PER_MINUTE)")
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--warmup", type=int, default=2048)
    ap.add_argument("--tbptt", type=int, default=512)
    ap.add_argument("--chunks", type=int, default=16, help="TBPTT chunks per window")
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--lr-min", type=float, default=2e-4)
    ap.add_argument("--full-fuzz-weight", type=float, default=2.0,
                    help="how much more often windows are drawn at Fuzz 1")
    ap.add_argument("--val-steps", type=int, default=1000, help="optimiser steps between validations")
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
                    help="start the learning-rate decay afresh from this run's first step (warm restart)")
    ap.add_argument("--new-targets", action="store_true",
                    help="the data changed since the checkpoint: forget its best validation and history, and "
                         "validate the starting weights on the new data before the first step")
    ap.add_argument("--init-weights", default=None,
                    help="a checkpoint whose weights start a new network when --ckpt holds none "
                         "(the oversampled network starts from the 44.1 kHz one's best.pt)")
    ap.add_argument("--peak-esr-weight", type=float, default=0.0,
                    help="weight of the power-mean of the windows' ESR in each chunk (losses.peak_window_esr): "
                         "the rare bad windows, drop-outs and missed pulses, weigh more")
    ap.add_argument("--peak-esr-power", type=float, default=4.0,
                    help="the power of that mean (1: the plain per-window mean)")
    ap.add_argument("--heard-band-weight", type=float, default=0.0,
                    help="weight of the pre-emphasised ESR after a 20 kHz low-pass (oversampled "
                         "networks: the error where it is heard at 44.1 kHz; see "
                         "losses.heard_band_esr), added to the full-band ESR")
    ap.add_argument("--select-heard", action="store_true",
                    help="oversampled networks: validate as heard at 44.1 kHz too (measures.heard_esr) "
                         "and keep as best.pt the weights best by that figure")
    ap.add_argument("--heard-band-at-host-rate", action="store_true",
                    help="score that band as the test does (measures.heard_esr): low-passed at 21 kHz, "
                         "taken down to 44.1 kHz and pre-emphasised there")
    ap.add_argument("--high-band-weight", type=float, default=0.0,
                    help="weight of the error above 30 kHz (oversampled networks; see "
                         "pipeline.high_band_error)")
    ap.add_argument("--tone-alias-weight", type=float, default=0.0,
                    help="weight of the energy a batch of sustained sines gets between their "
                         "harmonics (oversampled networks: what they fold back; see "
                         "pipeline.tone_alias_share)")
    ap.add_argument("--tone-batch", type=int, default=8, help="sines per step for --tone-alias-weight")
    ap.add_argument("--init-update-bias", type=float, default=0.0,
                    help="with --init-weights: added to the update gate's biases. The network's "
                         "time constants are counted in samples; a larger update bias keeps more "
                         "of the state per step, so weights from a lower rate start nearer their "
                         "old behaviour (1.75 took a 44.1 kHz network's validation ESR at 88.2 kHz "
                         "from 83 %% to 33 %% before any step)")
    ap.add_argument("--dc-weight", type=float, default=1.0,
                    help="weight of each chunk's squared mean error against its mean target energy")
    ap.add_argument("--lf-weight", type=float, default=0.0,
                    help="weight of the squared mean error over the whole window so far "
                         "(pipeline.window_mean_error): the slow drift a chunk alone does not see")
    ap.add_argument("--loud-weight", type=float, default=1.0,
                    help="draw training segments at --loud-db and above this many times as often, "
                         "at the settings from --loud-fuzz up")
    ap.add_argument("--loud-db", type=float, default=-6.0)
    ap.add_argument("--loud-fuzz", type=float, default=0.8)
    ap.add_argument("--sustain-weight", type=float, default=1.0,
                    help="draw windows whose trained part, and the --sustain-ms before it, hold input "
                         "at --sustain-db RMS or more this many times as often (sustained loud playing, "
                         "where the state has carried the most)")
    ap.add_argument("--sustain-db", type=float, default=-20.0, help="input RMS in dB re 1 V")
    ap.add_argument("--sustain-ms", type=float, default=250.0)
    ap.add_argument("--resume", action="store_true",
                    help="continue the checkpoint in --ckpt and stop with a message if it is "
                         "missing or damaged (never start a new network instead)")
    ap.add_argument("--reseed", action="store_true",
                    help="draw windows from --seed instead of the checkpoint's random state")
    return ap


def main():
    import pipeline
    pipeline.train(arguments().parse_args(), sys.argv)


if __name__ == "__main__":
    main()

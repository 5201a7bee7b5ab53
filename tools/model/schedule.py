"""The learning rate's decay, counted in optimiser steps across runs."""
import numpy as np


# Optimiser steps per minute of training in run 9, the last of the 44.1 kHz network's shipped
# runs (its steps over its training minutes in metrics.json, rounded; test_figures.py checks it).
# The shipped runs' learning rates decayed over minutes; at this rate a schedule given in minutes
# becomes the same shape in steps. Fixed: a new run's record must not change it.
STEPS_PER_MINUTE = 196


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

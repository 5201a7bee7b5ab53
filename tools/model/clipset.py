"""Refusing a clip set the pipeline cannot use: a DI clip or simulated data file that is missing,
empty, at another rate or not mono float, and a held-out playing style that training or validation
also hears. Each refusal is a SystemExit whose message names the file. numpy only."""
import json
import os

import numpy as np


class ClipSetError(SystemExit):
    pass


def family(clip):
    """A clip's playing style (clips.json from before the styles were recorded: its kind)."""
    return clip.get("family", clip.get("kind"))


def read_clips(di, rate, held_out=None):
    """clips.json of the DI clips in di, each clip's file checked (check_clip); held_out: the playing
    style kept for the unseen-style set, which no train or val clip may have."""
    path = os.path.join(di, "clips.json")
    if not os.path.exists(path):
        raise ClipSetError(f"{path}: no clip list (run make_di.py first)")
    with open(path) as f:
        clips = json.load(f)
    if not clips:
        raise ClipSetError(f"{path}: the clip list is empty")
    for c in clips:
        if int(c.get("rate", rate)) != rate:
            raise ClipSetError(f"{path}: clip {c['name']} is at {c['rate']} Hz, not {rate} Hz")
        check_clip(os.path.join(di, c["name"] + ".npy"))
    if held_out is not None:
        heard = sorted(c["name"] for c in clips if c["split"] in ("train", "val") and family(c) == held_out)
        if heard:
            raise ClipSetError(f"{path}: the held-out style {held_out!r} is also in training or "
                               f"validation: {', '.join(heard)}")
    return clips


def check_clip(path):
    """A DI clip: a non-empty, one-dimensional float32 .npy file of finite samples."""
    if not os.path.exists(path):
        raise ClipSetError(f"{path}: clip file missing")
    try:
        x = np.load(path, allow_pickle=False)
    except Exception as e:  # noqa: BLE001 - any unreadable file is refused the same way
        raise ClipSetError(f"{path}: not a readable .npy file ({e})")
    if x.ndim != 1 or x.dtype != np.float32:
        raise ClipSetError(f"{path}: not mono float32 samples (shape {x.shape}, {x.dtype})")
    if x.size == 0:
        raise ClipSetError(f"{path}: empty clip")
    if not np.all(np.isfinite(x)):
        raise ClipSetError(f"{path}: samples that are not finite")
    return x


def load_segments(path, rate):
    """A simulated data file (x, y float32 [segments, samples] at rate): its arrays, or a refusal."""
    if not os.path.exists(path):
        raise ClipSetError(f"{path}: data file missing (simulate.py makes it)")
    d = dict(np.load(path, allow_pickle=False))
    for key in ("x", "y"):
        a = d.get(key)
        if a is None or a.ndim != 2 or a.dtype != np.float32:
            raise ClipSetError(f"{path}: {key} is not mono float32 segments "
                               f"({None if a is None else (a.shape, a.dtype)})")
    if d["x"].shape[0] == 0 or d["x"].shape[1] == 0:
        raise ClipSetError(f"{path}: no segments")
    if d["x"].shape != d["y"].shape:
        raise ClipSetError(f"{path}: input {d['x'].shape} and target {d['y'].shape} differ in shape")
    got = int(d.get("rate", 44100))
    if got != rate:
        raise ClipSetError(f"{path}: simulated at {got} Hz, not {rate} Hz")
    return d

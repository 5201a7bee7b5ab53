"""Shipping: the one step that changes committed files."""
import json
import os
import shutil

from exporting import export_checked
from paths import FS, HERE, WORK, data_rate, shipped_ckpt, weights_path
from reporting import report
from runs import update_readme


def ship(ckpt_dir, data, di, seconds=3.0):
    """Makes a checkpoint's best weights the shipped ones: exports them to assets/ (after the
    export check), copies the checkpoint to ckpt/, writes the report with plots and audio
    and metrics.json into tools/model, and regenerates RUNLOG.md's table of runs. The one step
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
        update_readme(os.path.join(HERE, "RUNLOG.md"), metrics["runs"])
    return metrics

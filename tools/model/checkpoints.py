"""Reading training checkpoints, refusing any that is missing or damaged."""
import os

import torch

from net import FuzzNet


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

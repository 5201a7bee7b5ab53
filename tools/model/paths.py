"""Where the pipeline's files live, and the rate each network and data set runs at."""
import json
import os


HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
WORK = os.path.join(HERE, "work")
WEIGHTS = os.path.join(ROOT, "assets", "grimbox_gru32_2.bin")
FS = 44100  # the shipped network's rate; an oversampled one runs at a multiple of it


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

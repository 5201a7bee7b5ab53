"""Running a network on whole segments: the weight file as a model, predictions and validation ESR."""
import numpy as np
import torch

from measures import PRE_A, heard_esr
from net import FuzzNet, HIDDEN, load_flat
from settings import knob_key
from windows import make_input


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


def evaluate(model, split_data, heard_fs=None):
    """Pre-emphasised ESR per setting over whole segments, from a zero state, and with heard_fs (an
    oversampled network's rate) also as heard at 44.1 kHz (measures.heard_esr; empty without it)."""
    res, heard = {}, {}
    pe = lambda a: a[:, 1:] - PRE_A * a[:, :-1]  # noqa: E731
    for k, pred in predict_all(model, split_data).items():
        t = split_data[k][1].astype(np.float64)
        res[knob_key(k)] = float(((pe(t) - pe(pred)) ** 2).sum() / (pe(t) ** 2).sum())
        if heard_fs:
            heard[knob_key(k)] = float(heard_esr(t, pred, heard_fs))
    return res, heard

"""The network (GRU 2->32, Linear 32->1) and its weight file layout."""
import numpy as np
import torch.nn as nn

HIDDEN = 32
N_VALUES = 3 * HIDDEN * 2 + 3 * HIDDEN * HIDDEN + 3 * HIDDEN * 2 + HIDDEN + 1  # 3489


class FuzzNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.gru = nn.GRU(2, HIDDEN, batch_first=True)
        self.lin = nn.Linear(HIDDEN, 1)

    def forward(self, x, h=None):
        """x: [batch, time, 2] (audio, fuzz) -> y [batch, time], h."""
        o, h = self.gru(x, h)
        return self.lin(o)[..., 0], h


def to_flat(model):
    g, l = model.gru, model.lin
    parts = [g.weight_ih_l0, g.weight_hh_l0, g.bias_ih_l0, g.bias_hh_l0, l.weight, l.bias]
    flat = np.concatenate([p.detach().cpu().numpy().astype(np.float32).reshape(-1) for p in parts])
    assert flat.size == N_VALUES
    return flat


def export(model, path):
    """Write the 3489 values as little-endian float32, no header."""
    flat = to_flat(model)
    with open(path, "wb") as f:
        f.write(flat.astype("<f4").tobytes())
    return flat


def load_flat(path):
    with open(path, "rb") as fh:
        b = fh.read()
    if len(b) != 4 * N_VALUES:
        raise ValueError(f"{path}: {len(b)} bytes, expected {4 * N_VALUES}")
    return np.frombuffer(b, dtype="<f4").astype(np.float32)


def numpy_forward(flat, x):
    """Single-precision per-sample reference of the plug-in's network step.

    flat: the 3489 values; x: [time, 2] float32. Returns y [time] float32.
    """
    H = HIDDEN
    f = np.asarray(flat, np.float32)
    o = 0
    wih = f[o:o + 3 * H * 2].reshape(3 * H, 2); o += 3 * H * 2
    whh = f[o:o + 3 * H * H].reshape(3 * H, H); o += 3 * H * H
    bih = f[o:o + 3 * H]; o += 3 * H
    bhh = f[o:o + 3 * H]; o += 3 * H
    w = f[o:o + H]; o += H
    b = f[o]
    h = np.zeros(H, np.float32)
    x = np.asarray(x, np.float32)
    y = np.empty(len(x), np.float32)
    one = np.float32(1)
    # input projections for all steps at once (same float32 arithmetic per element)
    gi_all = (x @ wih.T + bih).astype(np.float32)
    for t in range(len(x)):
        gi = gi_all[t]
        gh = whh @ h + bhh
        r = one / (one + np.exp(-(gi[:H] + gh[:H])))
        z = one / (one + np.exp(-(gi[H:2 * H] + gh[H:2 * H])))
        n = np.tanh(gi[2 * H:] + r * gh[2 * H:])
        h = (one - z) * n + z * h
        y[t] = np.dot(w, h) + b
    return y

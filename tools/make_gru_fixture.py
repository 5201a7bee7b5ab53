#!/usr/bin/env python3
"""Writes tests/fixtures/gru_reference.bin: a reference for the C++ network step, computed by
PyTorch's own nn.GRU(2, 32) + nn.Linear(32, 1).

Layout (all little-endian): 3489 float32 weights in the plug-in's asset order, uint32 N, then N
input pairs (audio, fuzz) as float32, then N expected outputs as float32. Run once with Debian's
python3-torch (/usr/bin/python3 tools/make_gru_fixture.py); the result is committed.
"""
import pathlib
import struct

import torch

torch.manual_seed(20261213)

gru = torch.nn.GRU(2, 32)
dense = torch.nn.Linear(32, 1)
with torch.no_grad():
    # Wider than the default initialisation, so the gates leave their linear region.
    for p in list(gru.parameters()) + list(dense.parameters()):
        p.mul_(2.5)

steps = 400
audio = torch.cat([
    0.5 * torch.sin(torch.arange(200) * 0.07),          # an ordinary signal
    torch.randn(150) * 3.0,                              # loud noise, gates saturate
    torch.tensor([1000.0, -1000.0, 1e6, -1e6, 0.0] * 10)  # far outside the audio range
])
fuzz = torch.cat([
    torch.linspace(0.0, 1.0, 200),
    torch.rand(150),
    torch.tensor([0.5, 7.0, -3.0, 40.0, 1.0] * 10)       # fuzz far outside 0..1 too
])
inputs = torch.stack([audio, fuzz], dim=1)[:steps]

with torch.no_grad():
    hidden_seq, _ = gru(inputs.unsqueeze(1))
    outputs = dense(hidden_seq).reshape(-1)

weights = torch.cat([
    gru.weight_ih_l0.reshape(-1), gru.weight_hh_l0.reshape(-1),
    gru.bias_ih_l0, gru.bias_hh_l0,
    dense.weight.reshape(-1), dense.bias,
]).tolist()
assert len(weights) == 3489

out = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "gru_reference.bin"
out.parent.mkdir(parents=True, exist_ok=True)
with open(out, "wb") as f:
    f.write(struct.pack("<3489f", *weights))
    f.write(struct.pack("<I", len(inputs)))
    f.write(struct.pack("<%df" % (2 * len(inputs)), *inputs.reshape(-1).tolist()))
    f.write(struct.pack("<%df" % len(outputs), *outputs.tolist()))
print("wrote", out, len(inputs), "steps")

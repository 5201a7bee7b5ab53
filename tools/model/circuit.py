#!/usr/bin/python3
"""The simulated fuzz circuit: netlist, Fuzz taper, and an ngspice runner.

Sample value 1.0 stands for 1 V, at the input (the source driving the pedal
through its 10 kohm source impedance) and at the output (the voltage at the
fixed output-level divider).

Schematic (node names as in the netlist):

    in --RS 10k-- src --C1 2.2u-- b1
    Q1: collector c1, base b1, emitter ground;   RC1 33k  vcc -> c1
    Q2: collector c2, base c1 (direct), emitter e2;  RC2 4.7k  vcc -> c2
    RF 100k  e2 -> b1      (DC and signal feedback to the first base)
    Fuzz pot 1k from e2 to ground, wiper w:  RA = e2 -> w,  RB = w -> ground,
        CW 22u from w to ground: RB is bypassed for audio, RA is not.
    CO 10n  c2 -> out;  output pot 500k from out to ground with the wiper fixed
        at 1/8 (RV1 437.5k out -> wv, RV2 62.5k wv -> ground), RL 1M load on wv.
    Output = v(wv).  Supply vcc = 9 V.

The output is recorded as an audio interface would: read on a grid four times
finer than the model rate, low-passed by a causal elliptic anti-alias filter and
decimated to the model rate. At 44.1 kHz the filter is flat to 19 kHz, -23 dB at
24.1 kHz, -54 dB from 30 kHz: sampling the clipped waveform directly folds its
harmonics above 22 kHz back into the band as hash no 44.1 kHz system can follow
(a fifth of the pre-emphasised energy at full Fuzz lay above 15 kHz). At an
oversampled model rate (88.2 or 176.4 kHz) it is flat within 0.1 dB to 20 kHz and
at least 90 dB down from (rate - 22.05 kHz): nothing folds into the host band
0..22.05 kHz above -90 dB, so whatever aliasing the plug-in shows is the network's
own, not learnt from its target.
"""
import os
import subprocess
import tempfile

import numpy as np

FS = 44100
GRID = 4  # output grid: GRID x the model rate before the anti-alias filter
HOST_BAND_HZ = 22050.0   # the band an oversampled target must keep free of folded images
OVERSAMPLED_PASS_HZ, OVERSAMPLED_STOP_DB = 20000.0, 90.0
R_POT = 1000.0
R_MIN = 10.0  # resistance left unbypassed at Fuzz 1

NPN_MODEL = (".model QN NPN(IS=6.734f XTI=3 EG=1.11 VAF=74.03 BF=200 NE=1.259 ISE=6.734f "
             "IKF=66.78m XTB=1.5 BR=.7371 NC=2 ISC=0 IKR=0 RC=1 CJC=3.638p MJC=.3085 VJC=.75 "
             "FC=.5 CJE=4.493p MJE=.2593 VJE=.75 TR=239.5n TF=301.2p ITF=.4 VTF=4 XTF=2 RB=10)")


def fuzz_taper(knob):
    """Fuzz knob 0..1 -> (RA, RB): unbypassed and bypassed parts of the 1 kohm pot.

    Reverse-log taper: the unbypassed part RA falls geometrically from 1 kohm at
    knob 0 to 10 ohm at knob 1 (RA = 1000 * 100**-knob), so equal knob steps give
    roughly equal steps of the second stage's gain in dB.  RA + RB = 1 kohm at
    every setting, so the DC bias does not move with the knob.
    """
    k = float(np.clip(knob, 0.0, 1.0))
    ra = R_POT * (R_MIN / R_POT) ** k
    return ra, R_POT - ra


def netlist(knob, src_file=None, out_file=None, seconds=0.0, oversample=1, op_only=False, rate=FS):
    ra, rb = fuzz_taper(knob)
    rb = max(rb, 1e-3)  # knob 0: wiper at ground
    lines = [f"* two-transistor fuzz, knob {knob:.4f}", NPN_MODEL]
    if op_only:
        lines.append("VIN in 0 0")
    else:
        lines.append(f'.model srcmodel filesource (file="{src_file}" amploffset=[0] amplscale=[1] '
                     "timeoffset=0 timescale=1 timerelative=false amplstep=false)")
        lines.append("a1 %vd([in 0]) srcmodel")
    lines += [
        "VCC vcc 0 9",
        "RS in src 10k",
        "C1 src b1 2.2u",
        "Q1 c1 b1 0 QN",
        "RC1 vcc c1 33k",
        "Q2 c2 c1 e2 QN",
        "RC2 vcc c2 4.7k",
        "RF e2 b1 100k",
        f"RA e2 w {ra:.6g}",
        f"RB w 0 {rb:.6g}",
        "CW w 0 22u",
        "CO c2 out 10n",
        "RV1 out wv 437.5k",
        "RV2 wv 0 62.5k",
        "RL wv 0 1meg",
        ".options method=gear reltol=1e-3",
    ]
    if op_only:
        lines += [".control", "op", "print all", ".endc", ".end"]
    else:
        dt = 1.0 / rate / oversample   # largest solver step
        grid = 1.0 / rate / GRID        # linearize grid
        lines += [
            ".save v(wv)",
            f".tran {grid:.10e} {seconds:.9f} 0 {dt:.10e}",
            ".control", "run", "linearize v(wv)", f"wrdata {out_file} v(wv)", ".endc", ".end"]
    return "\n".join(lines) + "\n"


def bias_point(knob=0.5):
    """Operating point node voltages (dict) from ngspice .op."""
    with tempfile.TemporaryDirectory() as td:
        p = os.path.join(td, "op.cir")
        open(p, "w").write(netlist(knob, op_only=True))
        r = subprocess.run(["ngspice", "-b", p], capture_output=True, text=True)
    out = {}
    for line in r.stdout.splitlines():
        parts = line.split("=")
        if len(parts) == 2:
            k, v = parts[0].strip(), parts[1].strip()
            try:
                out[k] = float(v)
            except ValueError:
                pass
    return out


def simulate(x, knob, oversample=1, workdir=None, rate=FS):
    """Run the circuit on input x (volts, float array at the model rate).

    Returns the output voltage on the same sample grid (float32)."""
    x = np.asarray(x, dtype=np.float64)
    n = len(x)
    seconds = (n - 1) / rate
    with tempfile.TemporaryDirectory(dir=workdir) as td:
        src = os.path.join(td, "in.txt")
        out = os.path.join(td, "out.txt")
        cir = os.path.join(td, "run.cir")
        t = np.arange(n) / rate
        np.savetxt(src, np.column_stack([t, x]), fmt="%.10e")
        open(cir, "w").write(netlist(knob, src, out, seconds, oversample, rate=rate))
        r = subprocess.run(["ngspice", "-b", cir], capture_output=True, text=True, cwd=td)
        if not os.path.exists(out):
            raise RuntimeError("ngspice failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
        with open(out) as fh:  # two columns, time and voltage; much faster than loadtxt
            d = np.array(fh.read().split(), dtype=np.float64).reshape(-1, 2)
    ts, ys = d[:, 0], d[:, 1]
    fine = np.interp(np.arange((n - 1) * GRID + 1) / (rate * GRID), ts, ys)
    y = anti_alias(fine, rate)[::GRID][:n]
    if not np.all(np.isfinite(y)):
        raise RuntimeError("non-finite circuit output")
    return y.astype(np.float32)


def anti_alias_sos(rate=FS):
    """The causal elliptic low-pass applied on the GRID x rate grid before decimation to rate.

    44.1 kHz: 6th order, 0.1 dB ripple to 19 kHz (group delay about 1.4 samples in the audio
    band). Oversampled: the lowest order that stays within 0.1 dB to 20 kHz and 90 dB down
    from rate - 22.05 kHz, where images would fold into the host band (6th order at 88.2 kHz,
    group delay 32 us at low frequencies, 88 us at 20 kHz; 4th at 176.4 kHz)."""
    from scipy import signal
    if rate == FS:
        return signal.ellip(6, 0.1, 70, 19000, fs=FS * GRID, output="sos")
    order, edge = signal.ellipord(OVERSAMPLED_PASS_HZ, rate - HOST_BAND_HZ, 0.1, OVERSAMPLED_STOP_DB,
                                  fs=rate * GRID)
    return signal.ellip(order, 0.1, OVERSAMPLED_STOP_DB, edge, fs=rate * GRID, output="sos")


def anti_alias(fine, rate=FS):
    """Causal low-pass on the GRID x rate signal before decimation (anti_alias_sos)."""
    from scipy import signal
    return signal.sosfilt(anti_alias_sos(rate), fine)


def preemph(x, a=0.85):
    """1 - a z^-1 along the last axis (time)."""
    x = np.asarray(x, dtype=np.float64)
    return np.concatenate((x[..., :1], x[..., 1:] - a * x[..., :-1]), axis=-1)


def esr(target, pred, pre=True):
    t, p = (preemph(target), preemph(pred)) if pre else (np.asarray(target, np.float64), np.asarray(pred, np.float64))
    return float(np.sum((t - p) ** 2) / max(np.sum(t ** 2), 1e-20))

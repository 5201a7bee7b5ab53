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

The output is recorded as an audio interface would: the solver's own time points,
averaged over the cells of a 1.41 MHz grid (cell_means), low-passed by a causal
elliptic anti-alias filter and decimated to the model rate; the input reaches the
solver band-limited at 352.8 kHz. At 44.1 kHz the filter is flat to 19 kHz, -23 dB
at 24.1 kHz, -54 dB from 30 kHz: sampling the clipped waveform directly folds its
harmonics above 22 kHz back into the band as hash no 44.1 kHz system can follow
(a fifth of the pre-emphasised energy at full Fuzz lay above 15 kHz); its
transition band still folds some (target_aliasing.py), which clean_band removes.
At an oversampled model rate (88.2 or 176.4 kHz) it is flat within 0.1 dB to
20 kHz and at least 90 dB down from (rate - 22.05 kHz): what the plug-in folds
into the host band 0..22.05 kHz is the network's own, not learnt from its target.
"""
import os
import subprocess
import tempfile

import numpy as np

FS = 44100
# The solver's own time points are interpolated onto this grid, low-passed and decimated to the
# model rate (32x 44.1 kHz, 16x 88.2 kHz, 8x 176.4 kHz). A grid of 4x the model rate folded the
# harmonics above twice the model rate into the target before the filter could remove them.
FINE_RATE = 1411200
INPUT_RATE = 352800     # the input is handed to the solver band-limited at this rate (see simulate)
# The 44.1 kHz target's anti-alias filter. The shipped network learnt the 6th-order one, whose
# transition band (-23 dB at 24.1 kHz) folds into 14-22 kHz; the clean band (90 dB down from
# 22.05 kHz, 11th order) loses 19-22 kHz and adds a sample of delay: 21 % pre-emphasised ESR
# between the two at full Fuzz and 0 dB, so it is for a network trained on it (--clean-band).
BAND_STOP_DB = 90.0
HOST_BAND_HZ = 22050.0   # the band an oversampled target must keep free of folded images
OVERSAMPLED_PASS_HZ, OVERSAMPLED_STOP_DB = 20000.0, 90.0
# 1e-3 left the solver's error between a tone's harmonics at -60 to -70 dB
RELTOL = 1e-4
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


def netlist(knob, src_file=None, out_file=None, seconds=0.0, oversample=1, op_only=False, rate=FS,
            src_rate=None):
    ra, rb = fuzz_taper(knob)
    rb = max(rb, 1e-3)  # knob 0: wiper at ground
    lines = [f"* two-transistor fuzz, knob {knob:.4f}", NPN_MODEL]
    if op_only:
        lines.append("VIN in 0 0")
    else:
        lines.append(f'.model srcmodel filesource (file="{src_file}" amploffset=[0] amplscale=[1] '
                     f"timeoffset=0 timescale={1.0 / (src_rate or rate):.17e} timerelative=false amplstep=false)")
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
        f".options method=gear reltol={RELTOL:g}",
    ]
    if op_only:
        lines += [".control", "op", "print all", ".endc", ".end"]
    else:
        dt = 1.0 / rate / oversample   # largest solver step
        # the solver's own time points, not linearized: simulate() resamples them
        lines += [
            ".save v(wv)",
            f".tran {dt:.10e} {seconds:.9f} 0 {dt:.10e}",
            # numdgt: the time column at full precision (9 digits were 10 ns of jitter at 10 s)
            ".control", "set numdgt=15", "run", f"wrdata {out_file} v(wv)", ".endc", ".end"]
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


def simulate(x, knob, oversample=1, workdir=None, rate=FS, clean_band=False):
    """Run the circuit on input x (volts, float array at the model rate).

    Returns the output voltage on the same sample grid (float32)."""
    x = np.asarray(x, dtype=np.float64)
    n = len(x)
    seconds = (n - 1) / rate
    with tempfile.TemporaryDirectory(dir=workdir) as td:
        src = os.path.join(td, "in.txt")
        out = os.path.join(td, "out.txt")
        cir = os.path.join(td, "run.cir")
        # The source interpolates linearly between the samples it is given; at the model rate
        # that puts images of the input at multiples of the rate (-60 dB for a 1.3 kHz tone at
        # 44.1 kHz), which the circuit mixes down into the band between the harmonics.
        up = max(1, INPUT_RATE // rate)
        xi = upsample(x, up)
        # times as sample numbers, scaled by the source (timescale): printed seconds lose
        # digits as t grows, and 10 ns of jitter was -75 dB of noise between a tone's harmonics
        with open(src, "w") as fh:  # np.savetxt took as long as the solver
            fh.write("\n".join(map("{} {:.9e}".format, range(len(xi)), xi.tolist())) + "\n")
        open(cir, "w").write(netlist(knob, src, out, seconds, oversample, rate=rate, src_rate=rate * up))
        r = subprocess.run(["ngspice", "-b", cir], capture_output=True, text=True, cwd=td)
        if not os.path.exists(out):
            raise RuntimeError("ngspice failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
        with open(out) as fh:  # two columns, time and voltage; much faster than loadtxt
            d = np.array(fh.read().split(), dtype=np.float64).reshape(-1, 2)
    ts, ys = d[:, 0], d[:, 1]
    fine = cell_means(ts, ys, (n - 1) * (FINE_RATE // rate) + 1, FINE_RATE)
    y = record(fine, rate, clean_band)[:n]
    if not np.all(np.isfinite(y)):
        raise RuntimeError("non-finite circuit output")
    return y.astype(np.float32)


def cell_means(ts, ys, n, fs):
    """The piecewise-linear waveform through the solver's points (ts, ys), averaged over the n
    cells of width 1/fs centred on k/fs (exactly, from its integral). Reading it at the points
    instead folded its content near multiples of fs into the band (the kinks at the solver's
    steps: -85 dB lines beside every harmonic of a 1.3 kHz tone); the average puts a zero of
    its response on each multiple."""
    h = np.diff(ts)
    area = np.concatenate([[0.0], np.cumsum(0.5 * h * (ys[1:] + ys[:-1]))])
    edges = np.clip((np.arange(n + 1) - 0.5) / fs, ts[0], ts[-1])
    i = np.clip(np.searchsorted(ts, edges, side="right") - 1, 0, len(ts) - 2)
    tau = edges - ts[i]
    slope = (ys[i + 1] - ys[i]) / h[i]
    integral = area[i] + ys[i] * tau + 0.5 * slope * tau ** 2
    width = np.diff(edges)
    out = np.diff(integral) / np.where(width > 0, width, 1.0)
    # the first and last cells are half outside the run: their mean over the part inside
    return np.where(width > 0, out, ys[np.clip(i[:-1], 0, len(ys) - 1)])


def upsample(x, factor):
    """x band-limited to factor x its rate (polyphase, Kaiser-windowed sinc), the same length in time."""
    if factor == 1:
        return x
    from scipy import signal
    return signal.resample_poly(x, factor, 1, window=("kaiser", 12.0))[:(len(x) - 1) * factor + 1]


def anti_alias_sos(rate=FS, clean_band=False):
    """The causal elliptic low-pass applied on the FINE_RATE grid before decimation to rate.

    44.1 kHz: 6th order, 0.1 dB ripple to 19 kHz, 70 dB stop band (-23 dB at 24.1 kHz, -54 dB
    from 30 kHz; group delay about 1.4 samples in the audio band); with clean_band 0.1 dB to
    19 kHz and BAND_STOP_DB down from 22.05 kHz, so that nothing folds into the band. Oversampled: the lowest order that stays within 0.1 dB to 20 kHz and
    90 dB down from rate - 22.05 kHz, where images would fold into the host band (6th order at
    88.2 kHz, group delay 32 us at low frequencies, 88 us at 20 kHz; 4th at 176.4 kHz)."""
    from scipy import signal
    if rate == FS and not clean_band:  # as designed on LEGACY_RATE (see record)
        return signal.ellip(6, 0.1, 70, 19000, fs=LEGACY_RATE, output="sos")
    if rate == FS:
        order, edge = signal.ellipord(19000.0, HOST_BAND_HZ, 0.1, BAND_STOP_DB, fs=FINE_RATE)
        return signal.ellip(order, 0.1, BAND_STOP_DB, edge, fs=FINE_RATE, output="sos")
    order, edge = signal.ellipord(OVERSAMPLED_PASS_HZ, rate - HOST_BAND_HZ, 0.1, OVERSAMPLED_STOP_DB,
                                  fs=FINE_RATE)
    return signal.ellip(order, 0.1, OVERSAMPLED_STOP_DB, edge, fs=FINE_RATE, output="sos")


def anti_alias(fine, rate=FS, clean_band=False):
    """Causal low-pass on the FINE_RATE signal before decimation (anti_alias_sos)."""
    from scipy import signal
    return signal.sosfilt(anti_alias_sos(rate, clean_band), fine)


LEGACY_RATE = 4 * FS   # the grid the shipped 44.1 kHz network's filter was designed on


def record(fine, rate=FS, clean_band=False):
    """The FINE_RATE waveform as the targets record it, at the model rate.

    The shipped 44.1 kHz network learnt a 6th-order elliptic designed on a 176.4 kHz grid; its
    response in the band, phase included, is kept exactly by bringing the fine waveform to that
    grid first with a zero-phase low-pass (flat to 40 kHz, 120 dB down from 88.2 kHz, so nothing
    folds there) and filtering on it as before. A design on the fine grid itself differs by up
    to 7 % in the band, a few tenths of a percent of ESR for a network that learnt the other."""
    from scipy import signal
    if rate == FS and not clean_band:
        down = FINE_RATE // LEGACY_RATE
        taps = signal.firwin(24 * down + 1, (40000 + 88200) / 2, width=88200 - 40000,
                             window=("kaiser", signal.kaiser_beta(120)), fs=FINE_RATE)
        mid = signal.resample_poly(fine, 1, down, window=taps)
        sos = signal.ellip(6, 0.1, 70, 19000, fs=LEGACY_RATE, output="sos")
        return signal.sosfilt(sos, mid)[::LEGACY_RATE // rate]
    return anti_alias(fine, rate, clean_band)[::FINE_RATE // rate]


def preemph(x, a=0.85):
    """1 - a z^-1 along the last axis (time)."""
    x = np.asarray(x, dtype=np.float64)
    return np.concatenate((x[..., :1], x[..., 1:] - a * x[..., :-1]), axis=-1)


def esr(target, pred, pre=True):
    t, p = (preemph(target), preemph(pred)) if pre else (np.asarray(target, np.float64), np.asarray(pred, np.float64))
    return float(np.sum((t - p) ** 2) / max(np.sum(t ** 2), 1e-20))

"""The training loss terms, per truncated back-propagation chunk."""
import numpy as np
import torch

import circuit
from measures import PRE_A


def chunk_loss(pred, target, prev_p, prev_t, floor, batch_weight=0.0, window_weight=None, dc_weight=1.0):
    """Pre-emphasised ESR + DC term (dc_weight times the chunk's squared mean error against its
    mean target energy).

    The ESR is a blend of the mean per-window ESR (every window counts the same,
    so quiet passages are learnt as well as loud ones) and, with batch_weight,
    the ESR of the whole batch (windows weighted by their energy, as the test
    figures weigh them). window_weight scales each window in the batch ESR;
    1 / (its setting's mean energy) makes it estimate the mean over settings of
    each setting's ESR."""
    esr = blended_esr(*window_error_energy(pred, target, prev_p, prev_t, floor), batch_weight, window_weight)
    dc = ((target - pred).mean(1) ** 2 / ((target ** 2).mean(1) + floor)).mean()
    return esr + dc_weight * dc


def window_error_energy(pred, target, prev_p, prev_t, floor):
    """Each window's pre-emphasised squared error and target energy (plus the floor) over the chunk,
    the pre-emphasis carried across chunks by the previous samples."""
    pp = pred - PRE_A * torch.cat([prev_p, pred[:, :-1]], dim=1)
    tp = target - PRE_A * torch.cat([prev_t, target[:, :-1]], dim=1)
    return ((tp - pp) ** 2).sum(1), (tp ** 2).sum(1) + floor * tp.shape[1]


def blended_esr(num, den, batch_weight=0.0, window_weight=None):
    """The mean of the windows' ESR, num / den, blended with the whole batch's (see chunk_loss)."""
    ww = torch.ones_like(num) if window_weight is None else window_weight
    return ((1.0 - batch_weight) * (num / den).mean()
            + batch_weight * (ww * num).sum() / (ww * den).sum())


def peak_window_esr(pred, target, prev_p, prev_t, floor, power=4.0):
    """The power-mean of the windows' pre-emphasised ESR over the chunk. A mean ESR lets a rare
    drop-out (a missed pulse, a dip inside a sustained high state) hide among windows that are
    right; raised to the 4th power, a window at ten times the typical ESR weighs a thousand times
    more in the gradient, which is what the worst 46 ms windows of the test measure."""
    num, den = window_error_energy(pred, target, prev_p, prev_t, floor)
    return ((num / den) ** power).mean() ** (1.0 / power)


def setting_weights(a, train_data, knobs):
    """Each setting's weight in the batch ESR: with --per-setting-esr, 1 / its pre-emphasised target
    energy per sample (Fuzz 0 is several times quieter than Fuzz 1, so a plain batch ESR mostly
    learns the loud settings); otherwise 1."""
    energy = np.array([np.mean(circuit.preemph(y, PRE_A)[:, 1:] ** 2)
                       for _, y, _ in (train_data[k] for k in knobs)])
    return 1.0 / energy if a.per_setting_esr else np.ones(len(knobs))


def window_mean_error(err_sum, err_n, energy_sum, pred, target, floor):
    """The squared mean error over the window so far (the earlier chunks' sums carried without
    gradient, err_sum and energy_sum per window, err_n samples) against its mean target energy:
    what the window's slowest error component, below about one cycle per window, costs. A short
    chunk's own mean cannot see the drift that builds up over many of them."""
    n = err_n + pred.shape[1]
    mean = (err_sum + (target - pred).sum(1)) / n
    energy = (energy_sum + (target ** 2).sum(1)) / n
    return (mean ** 2 / (energy + floor)).mean()


_HEARD_BAND = {}


def heard_band_esr(pred, target, rate, floor, batch_weight=0.0, window_weight=None, edge_hz=20000.0, taps=127,
                   host_rate=None):
    """The pre-emphasised ESR of the chunk after a linear-phase FIR low-pass at edge_hz (only the
    samples the filter fully covers): the error an oversampled network makes where it is heard at
    44.1 kHz, without what it makes above the host band (which the plug-in's return filter removes).
    With host_rate, the low-passed chunk is taken down to that rate and pre-emphasised there, as
    measures.heard_esr scores the test: the emphasis then rises to the host band's top, where most
    of an oversampled network's heard error lies, instead of flattening out at the model's rate.
    Blended over windows and the batch as chunk_loss blends its ESR."""
    key = (rate, edge_hz, taps)
    if key not in _HEARD_BAND:
        from scipy import signal
        h = signal.firwin(taps, edge_hz, fs=rate, window=("kaiser", 8.0)).astype(np.float32)
        _HEARD_BAND[key] = torch.from_numpy(h[::-1].copy()).view(1, 1, -1)
    lp_p = torch.nn.functional.conv1d(pred.unsqueeze(1), _HEARD_BAND[key])[:, 0]
    lp_t = torch.nn.functional.conv1d(target.unsqueeze(1), _HEARD_BAND[key])[:, 0]
    if host_rate:
        step = int(round(rate / host_rate))
        lp_p, lp_t = lp_p[:, ::step], lp_t[:, ::step]
    # the filtered chunk's first sample is the pre-emphasis's previous one
    num, den = window_error_energy(lp_p[:, 1:], lp_t[:, 1:], lp_p[:, :1], lp_t[:, :1], floor)
    return blended_esr(num, den, batch_weight, window_weight)


_HIGH_BAND = {}


def high_band_error(pred, target, rate, edge_hz=30000.0, taps=63):
    """Energy of the error above edge_hz (a linear-phase FIR high-pass) against the target's whole
    energy. Above 30 kHz an oversampled target holds next to nothing (its anti-alias filter is
    33 dB down there and falling), so this is mostly what the network makes there itself: the top
    of the sharp edges whose continuation above the model's Nyquist frequency folds back."""
    key = (rate, edge_hz, taps)
    if key not in _HIGH_BAND:
        from scipy import signal
        h = signal.firwin(taps, edge_hz, fs=rate, pass_zero=False).astype(np.float32)
        _HIGH_BAND[key] = torch.from_numpy(h[::-1].copy()).view(1, 1, -1)
    e = torch.nn.functional.conv1d((pred - target).unsqueeze(1), _HIGH_BAND[key])
    return (e ** 2).sum() / ((target ** 2).sum() + 1e-12)


def tone_alias_share(pred, cycles, rate, band_hz=22050.0):
    """pred [B, L]: the network's output for sines of cycles[b] whole periods in L samples. A
    periodic output holds energy only on the DFT bins that are multiples of cycles[b] (the tone and
    its harmonics); what the network folds back about its Nyquist frequency lands between them.
    Returns the mean over the batch of the energy between them, below band_hz, against the energy
    on them. Hann-windowed, so a harmonic also fills the bins on either side of it; those are left
    out, and the slow changes of a tone that is still settling stay near the harmonics too."""
    length = pred.shape[1]
    spectrum = torch.fft.rfft(pred * torch.hann_window(length, periodic=True), dim=1)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    bins = torch.arange(power.shape[1])
    k = cycles.view(-1, 1)
    offset = bins % k
    distance = torch.minimum(offset, k - offset)
    band = (bins >= 1) & (bins <= int(band_hz * length / rate))
    harmonic = (distance == 0) & band
    between = (distance >= 2) & band
    return ((power * between).sum(1) / ((power * harmonic).sum(1) + 1e-12)).mean()

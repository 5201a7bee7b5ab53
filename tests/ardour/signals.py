"""Signals and files for check_ardour.sh.

  signals.py input CLIP SECONDS MONO STEREO   the clip at 48 kHz as 32-bit float, mono and stereo
                                              (the stereo right channel is a later part of the clip)
  signals.py fill TAKE SIGNAL CHANNEL         writes a channel of SIGNAL over a take Ardour recorded,
                                              in place, keeping the take's length and format
  signals.py compare NAME EXPORT RENDER GAIN  an Ardour export against the renderer's output times
                                              GAIN: level, lag and residual per channel; exits 1
                                              unless every channel plays at the renderer's level,
                                              aligned with it and close to its waveform
  signals.py presets PLAYED FOLDER            VST3 presets made from the saved preset PLAYED: the
                                              same state in High quality and damaged or foreign ones
"""
import struct
import sys
import warnings

import numpy as np
import scipy.io.wavfile
import scipy.signal

RATE = 48000
# At 48 kHz the network runs at its own rate behind a rate converter, whose phase against the
# host's samples depends on how many the instance processed before (the renderer starts at none):
# a shift of a sample or two before the signal changes the output by -40 to -50 dB, and Ardour's
# exports differ by about -30 dB. A knob off by a tenth of its range differs by -26 dB, swapped
# channels by more. Level and lag are what must agree.
MAXIMUM_RESIDUAL_DB = -20.0

# Ardour's exports carry chunks that SciPy's reader skips, saying so.
warnings.filterwarnings("ignore", category=scipy.io.wavfile.WavFileWarning)


def wav_data_offset(data):
    """The offset and size of a RIFF file's data chunk."""
    i = 12
    while i + 8 <= len(data):
        tag, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        if tag == b"data":
            return i + 8, size
        i += 8 + size + (size & 1)
    raise SystemExit("no data chunk")


def make_input(clip, seconds, mono_path, stereo_path):
    rate, x = scipy.io.wavfile.read(clip)
    x = x.astype(np.float64) / (32768.0 if x.dtype == np.int16 else 1.0)
    if x.ndim > 1:
        x = x[:, 0]
    y = scipy.signal.resample_poly(x, RATE, rate) if rate != RATE else x
    n = int(seconds * RATE)
    if len(y) < 2 * n:
        raise SystemExit(f"{clip} is shorter than {2 * seconds} s")
    scipy.io.wavfile.write(mono_path, RATE, y[:n].astype(np.float32))
    scipy.io.wavfile.write(stereo_path, RATE, np.stack([y[:n], y[n:2 * n]], axis=1).astype(np.float32))


def fill(take, signal, channel):
    _, x = scipy.io.wavfile.read(signal)
    x = x[:, channel] if x.ndim > 1 else x
    with open(take, "r+b") as f:
        data = f.read()
        offset, size = wav_data_offset(data)
        fmt = struct.unpack("<HH", data[20:24])
        if fmt != (3, 1):
            raise SystemExit(f"{take}: not a mono float take: {fmt}")
        samples = np.zeros(size // 4, dtype="<f4")
        if len(samples) < len(x):
            raise SystemExit(f"{take}: the take is shorter than the signal")
        samples[:len(x)] = x
        f.seek(offset)
        f.write(samples.tobytes())


def compare(name, export, render, gain):
    rate_e, e = scipy.io.wavfile.read(export)
    rate_r, r = scipy.io.wavfile.read(render)
    if rate_e != RATE or rate_r != RATE:
        raise SystemExit(f"{name}: rates {rate_e} and {rate_r}")
    e = e.reshape(len(e), -1).astype(np.float64)
    r = r.reshape(len(r), -1).astype(np.float64) * gain
    n = min(len(e), len(r))
    problems, figures = [], []
    for c in range(e.shape[1]):
        a, b = e[:n, c], r[:n, min(c, r.shape[1] - 1)]
        if not np.any(a):
            figures.append("silent")
            problems.append(f"channel {c} is silent")
            continue
        level = 20 * np.log10(np.sqrt(np.mean(a * a)) / np.sqrt(np.mean(b * b)) + 1e-30)
        # The lag that best aligns the export with the render, within 0.1 s either way.
        span = RATE // 10
        xc = scipy.signal.correlate(a, b, mode="full", method="fft")
        mid = len(b) - 1
        lag = int(np.argmax(xc[mid - span:mid + span + 1])) - span
        residual = 20 * np.log10(np.sqrt(np.mean((a - b) ** 2)) / np.sqrt(np.mean(b * b)) + 1e-30)
        figures.append(f"{level:+.2f} dB, lag {lag}, residual {residual:.1f} dB")
        if abs(level) > 1.0:
            problems.append(f"channel {c} plays {level:+.2f} dB from the renderer")
        if lag != 0:
            problems.append(f"channel {c} lags the renderer by {lag} samples")
        if residual > MAXIMUM_RESIDUAL_DB:
            problems.append(f"channel {c} differs from the renderer by {residual:.1f} dB")
    print(f"{name}: " + "; ".join(figures))
    if problems:
        print(f"FAIL: {name}: " + "; ".join(problems))
        return 1
    return 0


def preset_parts(data):
    """A .vstpreset's class id and its chunks as (id, offset, size)."""
    if data[:4] != b"VST3":
        raise SystemExit("not a VST3 preset")
    class_id = data[8:40]
    list_offset = struct.unpack("<q", data[40:48])[0]
    if data[list_offset:list_offset + 4] != b"List":
        raise SystemExit("no chunk list")
    count = struct.unpack("<i", data[list_offset + 4:list_offset + 8])[0]
    chunks = []
    for k in range(count):
        at = list_offset + 8 + 20 * k
        chunks.append((data[at:at + 4], *struct.unpack("<qq", data[at + 4:at + 20])))
    return class_id, chunks


def preset(class_id, component):
    """A .vstpreset holding one component state."""
    header = b"VST3" + struct.pack("<i", 1) + class_id
    offset = len(header) + 8
    return (header + struct.pack("<q", offset + len(component)) + component + b"List" + struct.pack("<i", 1)
            + b"Comp" + struct.pack("<qq", offset, len(component)))


def state_block(xml):
    return b"VC2!" + struct.pack("<I", len(xml) + 1) + xml + b"\0"


def make_presets(played, folder):
    data = open(played, "rb").read()
    class_id, chunks = preset_parts(data)
    comp = [data[o:o + s] for tag, o, s in chunks if tag == b"Comp"][0]
    if comp[:4] != b"VC2!":
        raise SystemExit("the component state is not a state block")
    xml = comp[8:8 + struct.unpack("<I", comp[4:8])[0]].rstrip(b"\0")
    root = b"<DirtHornQuorvanel "
    if root not in xml:
        raise SystemExit("unexpected state: " + xml.decode(errors="replace"))
    high = xml.replace(root, root + b'quality="high" ', 1)
    files = {
        "high": preset(class_id, state_block(high)),
        # The state cut off in the middle of its text, its length claiming the whole.
        "truncated": preset(class_id, comp[:8 + len(xml) // 2]),
        # Bytes that are no state at all, and no bytes.
        "noise": preset(class_id, bytes(np.random.default_rng(7).integers(0, 256, 300, dtype=np.uint8))),
        "empty": preset(class_id, b""),
        # Another plug-in's state under our class id, and our state under another plug-in's id.
        "other-state": preset(class_id, state_block(b'<?xml version="1.0"?><OtherSynth gain="1"/>')),
        "other-class": preset(b"0123456789ABCDEF0123456789ABCDEF", state_block(high)),
    }
    for name, content in files.items():
        with open(f"{folder}/{name}.vstpreset", "wb") as f:
            f.write(content)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "input":
        make_input(args[0], float(args[1]), args[2], args[3])
    elif command == "fill":
        fill(args[0], args[1], int(args[2]))
    elif command == "compare":
        sys.exit(compare(args[0], args[1], args[2], float(args[3])))
    elif command == "presets":
        make_presets(args[0], args[1])
    else:
        raise SystemExit(__doc__)

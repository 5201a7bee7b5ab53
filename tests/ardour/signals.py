"""Signals and files for check_ardour.sh.

  signals.py input CLIP SECONDS MONO STEREO   the clip at 48 kHz as 32-bit float, mono and stereo
                                              (the stereo right channel is a later part of the clip)
  signals.py fill TAKE SIGNAL CHANNEL         writes a channel of SIGNAL over a take Ardour recorded,
                                              in place, keeping the take's length and format
  signals.py search STEREO OUT                short pieces of STEREO one after another, each a sample
                                              further along the network's sampling grid
  signals.py compare NAME EXPORT RENDER SEARCH GAIN
                                              an Ardour export against the renderer's output
                                              (RENDER, and SEARCH rendered) times GAIN: level and
                                              lag per channel, and the residual at the best
                                              piece; exits 1 unless every channel plays at the
                                              renderer's level, aligned with it, with the same
                                              waveform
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
# At 48 kHz the network runs at its own rate behind a rate converter whose phase against the
# host's samples depends on how many the instance processed before: Ardour's export and a render
# from the start differ by about -30 dB, a shift of one sample before the signal changes the
# output by -40 to -50 dB. The search file holds a piece of the signal at each phase (the grid
# repeats every 160 samples at 48 kHz, against 44.1 or 88.2 kHz): one of them matches Ardour's
# instance to about -100 dB, while a knob off by a tenth of its range differs by -26 dB.
PERIOD = 160
PIECE_AT = int(0.4 * RATE)  # where the compared piece starts in the signal
WARM_UP = int(0.25 * RATE)  # the network's memory is far shorter
PIECE = int(0.2 * RATE)
PIECE_STRIDE = WARM_UP + PIECE + (1 - WARM_UP - PIECE) % PERIOD  # one more than a whole number of periods
MAXIMUM_RESIDUAL_DB = -60.0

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


def make_search(stereo, out):
    _, x = scipy.io.wavfile.read(stereo)
    piece = np.zeros((PIECE_STRIDE, 2), dtype=np.float32)
    piece[:WARM_UP + PIECE] = x[PIECE_AT - WARM_UP:PIECE_AT + PIECE]
    scipy.io.wavfile.write(out, RATE, np.tile(piece, (PERIOD, 1)))


def read_channels(name, path):
    rate, x = scipy.io.wavfile.read(path)
    if rate != RATE:
        raise SystemExit(f"{name}: {path} is at {rate} Hz")
    return x.reshape(len(x), -1).astype(np.float64)


def best_residual(a, search):
    """The residual in dB of a's piece against the closest piece of the rendered search file."""
    ref = a[PIECE_AT:PIECE_AT + PIECE]
    pieces = [search[j * PIECE_STRIDE + WARM_UP:j * PIECE_STRIDE + WARM_UP + PIECE] for j in range(PERIOD)]
    error = min(np.mean((ref - p) ** 2) for p in pieces)
    return 10 * np.log10(error / np.mean(ref * ref) + 1e-30)


def compare(name, export, render, search, gain):
    e = read_channels(name, export)
    r = read_channels(name, render) * gain
    found = read_channels(name, search) * gain
    n = min(len(e), len(r))
    problems, figures = [], []
    for c in range(e.shape[1]):
        source = min(c, r.shape[1] - 1)  # a mono track's one channel feeds both sides
        a, b = e[:n, c], r[:n, source]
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
        residual = best_residual(a, found[:, source])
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
        sys.exit(compare(args[0], args[1], args[2], args[3], float(args[4])))
    elif command == "search":
        make_search(args[0], args[1])
    elif command == "presets":
        make_presets(args[0], args[1])
    else:
        raise SystemExit(__doc__)

#!/usr/bin/env python3
"""Writes a deterministic stand-in for the trained network weights (3489 little-endian floats).

Only for building and testing before a trained model exists: the network runs, it is no pedal.
"""
import struct
import sys

COUNT = 3489


def main(path):
    state = 12345
    values = []
    for _ in range(COUNT):
        state = (1103515245 * state + 12345) % (1 << 31)
        values.append((state / (1 << 31) - 0.5) * 0.4)
    with open(path, "wb") as f:
        f.write(struct.pack("<%df" % COUNT, *values))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/grimbox_gru32_2.bin")

"""Compares two renders sample for sample: same rate and shape, largest difference within a bound.

usage: compare_renders.py A.wav B.wav BOUND   (prints the largest difference; exit 1 beyond BOUND)
"""
import sys

import numpy as np
from scipy.io import wavfile


def main():
    a_path, b_path, bound = sys.argv[1], sys.argv[2], float(sys.argv[3])
    a_rate, a = wavfile.read(a_path)
    b_rate, b = wavfile.read(b_path)
    if a_rate != b_rate or a.shape != b.shape or a.dtype != b.dtype:
        print(f"{a_path}: {a_rate} Hz {a.shape} {a.dtype}, {b_path}: {b_rate} Hz {b.shape} {b.dtype}")
        return 1
    if not (np.all(np.isfinite(a)) and np.all(np.isfinite(b))):
        print("a render holds a value that is not finite")
        return 1
    difference = float(np.max(np.abs(a.astype(np.float64) - b.astype(np.float64)))) if a.size else 0.0
    print(f"{difference:.2e}")
    return 0 if difference <= bound else 1


if __name__ == "__main__":
    sys.exit(main())

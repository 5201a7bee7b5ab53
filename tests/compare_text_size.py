#!/usr/bin/env python3
"""compare_text_size.py LINUX.png WINDOWS.png: the editor snapshots of two platforms draw their
text at the same size, within 2 %.

For each text on the window (the title, "PEDAL OFF", the update notice) it takes the text's ink
(brightness above the region's background) and compares its spread, vertically and horizontally,
between the two pictures: text drawn a fifth smaller spreads a fifth less."""

import sys

import numpy as np
from PIL import Image

# (top, bottom, left, right) of each text in the three-panel snapshot.
REGIONS = {
    "title": (0, 30, 35, 150),
    "PEDAL OFF": (320, 350, 530, 650),
    "update notice": (332, 360, 690, 990),
}
TOLERANCE = 0.02


def spreads(picture, region):
    top, bottom, left, right = region
    part = picture[top:bottom, left:right]
    ink = np.clip(part - np.median(part), 0, None)
    total = ink.sum()
    ys = np.arange(part.shape[0])[:, None]
    xs = np.arange(part.shape[1])[None, :]
    cy, cx = (ink * ys).sum() / total, (ink * xs).sum() / total
    return (np.sqrt((ink * (ys - cy) ** 2).sum() / total), np.sqrt((ink * (xs - cx) ** 2).sum() / total))


def main():
    linux, windows = (np.asarray(Image.open(p).convert("L")).astype(float) for p in sys.argv[1:3])
    if linux.shape != windows.shape:
        print(f"snapshots differ in size: {linux.shape} against {windows.shape}")
        return 1
    failed = False
    for name, region in REGIONS.items():
        (lv, lh), (wv, wh) = spreads(linux, region), spreads(windows, region)
        ratios = (wv / lv, wh / lh)
        ok = all(abs(r - 1) <= TOLERANCE for r in ratios)
        print(f"{name}: Windows/Linux text size {ratios[0]:.3f} high, {ratios[1]:.3f} wide{'' if ok else '  FAILED'}")
        failed = failed or not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

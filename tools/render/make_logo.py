#!/usr/bin/env python3
"""Write the Morrask logo mark as a small SVG 1.1 file.

The mark is a split ring around a geometric "M" with a fuzz zig-zag beneath
it and three diamonds above it: seven filled white paths on a transparent 256 x 256 view box.
Only M/L/A/Z path commands are used so that simple SVG parsers read it.
"""
import sys

import math

CX = CY = 128.0
R_OUT, R_IN = 120.0, 102.0


def _pt(r, deg):
    """Point at radius r, angle deg clockwise from twelve o'clock."""
    a = math.radians(deg)
    return f"{CX + r * math.sin(a):.2f} {CY - r * math.cos(a):.2f}"


def _ring_half(a0, a1):
    """Annulus segment from angle a0 to a1 (clockwise, less than 180 deg)."""
    return (f"M {_pt(R_OUT, a0)} A {R_OUT:g} {R_OUT:g} 0 0 1 {_pt(R_OUT, a1)} "
            f"L {_pt(R_IN, a1)} A {R_IN:g} {R_IN:g} 0 0 0 {_pt(R_IN, a0)} Z")


PATHS = [
    # 1, 2. the ring, split at the top (where the centre diamond stands in the
    #       gap) and at the bottom
    _ring_half(14, 174),
    _ring_half(186, 346),
    # 3. the M as one outline, so no seams where strokes would overlap
    "M 62 176 L 62 80 L 92 80 L 128 130 L 164 80 L 194 80 L 194 176 "
    "L 168 176 L 168 124 L 128 176 L 88 124 L 88 176 Z",
    # 4. fuzz zig-zag under the M
    "M 62 198 L 84 186 L 106 200 L 128 186 L 150 200 L 172 186 L 194 198 "
    "L 194 210 L 172 198 L 150 212 L 128 198 L 106 212 L 84 198 L 62 210 Z",
    # 5. centre diamond, standing in the ring's top gap
    "M 128 14 L 142 38 L 128 62 L 114 38 Z",
    # 6, 7. two small diamonds beside it
    "M 98 50 L 106 60 L 98 70 L 90 60 Z",
    "M 158 50 L 166 60 L 158 70 L 150 60 Z",
]


def svg_text():
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" '
        'width="256" height="256" viewBox="0 0 256 256">',
    ]
    for i, d in enumerate(PATHS):
        lines.append(f'  <path fill="#FFFFFF" d="{d}"/>')
    lines.append('</svg>')
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "logo.svg"
    with open(out, "w", encoding="utf-8") as f:
        f.write(svg_text())


def polygons(steps_per_radian=24):
    """The seven paths as closed point lists (arcs sampled), in view-box
    coordinates (y down). Used by the renderer to print the mark on the pedal."""
    polys = []
    for d in PATHS:
        tok = d.replace(",", " ").split()
        pts, i, cur = [], 0, None
        while i < len(tok):
            t = tok[i]
            if t in ("M", "L"):
                cur = (float(tok[i + 1]), float(tok[i + 2]))
                pts.append(cur)
                i += 3
            elif t == "A":
                r = float(tok[i + 1])
                sweep = int(tok[i + 5])
                end = (float(tok[i + 6]), float(tok[i + 7]))
                # all arcs here are centred on the view-box centre
                a0 = math.atan2(cur[1] - CY, cur[0] - CX)
                a1 = math.atan2(end[1] - CY, end[0] - CX)
                if sweep == 1 and a1 < a0:
                    a1 += 2 * math.pi
                if sweep == 0 and a1 > a0:
                    a1 -= 2 * math.pi
                n = max(2, int(abs(a1 - a0) * steps_per_radian))
                for k in range(1, n + 1):
                    a = a0 + (a1 - a0) * k / n
                    pts.append((CX + r * math.cos(a), CY + r * math.sin(a)))
                cur = end
                i += 8
            elif t == "Z":
                i += 1
            else:
                raise ValueError(f"unexpected path token {t!r}")
        if pts[0] == pts[-1]:
            pts.pop()
        polys.append(pts)
    return polys

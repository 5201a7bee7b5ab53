"""Checks on the generated assets in assets/ (run: make -C tools/render check).

They catch what would break the plug-in or show on screen: wrong pixel sizes or
grids, progressive or non-RGB JPEGs, sprite cells that do not match the
background they are drawn over, a logo that a simple SVG parser would trip on,
and fonts missing the glyphs the editor draws.
"""
import os
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import assemble  # noqa: E402

ASSETS = os.path.abspath(os.path.join(HERE, "..", "..", "assets"))


def jpeg_frame_info(path):
    """(SOF marker, components) read from the JPEG's frame header."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    i = 2
    while i < len(data):
        assert data[i] == 0xFF
        marker = data[i + 1]
        seglen = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return marker, data[i + 9]
        i += 2 + seglen
    raise AssertionError("no frame header")


def asset(name):
    return os.path.join(ASSETS, name)


class Pictures(unittest.TestCase):
    SIZES = {
        "dirthorn_bg1.jpg": (880, 960),
        "dirthorn_knob_sheet0.jpg": (1544, 2944),
        "dirthorn_knob_sheet1.jpg": (1536, 2944),
        "dirthorn_switch_unpressed.jpg": (128, 136),
        "dirthorn_switch_pressed.jpg": (128, 136),
    }

    def test_baseline_rgb_jpegs_of_the_catalogued_sizes(self):
        for name, size in self.SIZES.items():
            with self.subTest(name):
                marker, comps = jpeg_frame_info(asset(name))
                self.assertEqual(marker, 0xC0, "baseline (SOF0) expected")
                self.assertEqual(comps, 3)
                with Image.open(asset(name)) as im:
                    self.assertEqual(im.size, size)
                    self.assertEqual(im.mode, "RGB")
        for name in ("dirthorn_knob_sheet0.jpg", "dirthorn_knob_sheet1.jpg"):
            w, h = self.SIZES[name]
            self.assertEqual((w % 8, h % 16), (0, 0), name)  # whole 8 x 16 grid

    def test_frames_and_switch_blend_into_background(self):
        # a frame edge differing from the picture under it (both at the
        # editor's scale) by more than a couple of levels is a visible seam
        for key, worst in assemble.seam_report(ASSETS).items():
            with self.subTest(key):
                self.assertLess(worst, 3.0)

    def test_pointer_sweeps_clockwise_from_seven_to_five_oclock(self):
        # the painted pointer is the brightest thing on the black knob: find
        # its direction (degrees clockwise from twelve o'clock) in a few frames
        for idx in (0, 1):
            sheet = np.asarray(Image.open(asset(f"dirthorn_knob_sheet{idx}.jpg")).convert("L"),
                               np.float32)
            cw, ch = sheet.shape[1] // 8, sheet.shape[0] // 16
            yy, xx = np.mgrid[0:ch, 0:cw]
            # knob centre is 12 units from the cell's left, 10 from its top
            du, dv = (xx + 0.5) * 24 / cw - 12, (yy + 0.5) / 8 - 10
            ring = (np.hypot(du, dv) > 1.8) & (np.hypot(du, dv) < 4.4)
            for f in (0, 32, 64, 96, 127):
                r, c = divmod(f, 8)
                cell = sheet[r * ch:(r + 1) * ch, c * cw:(c + 1) * cw]
                w = np.where(ring & (cell > 150), cell, 0)
                ang = np.degrees(np.arctan2((w * du).sum(), -(w * dv).sum()))
                with self.subTest(sheet=idx, frame=f):
                    self.assertAlmostEqual(ang, -150 + 300 * f / 127, delta=8)

    def test_pressed_switch_differs_where_the_switch_is(self):
        up = np.asarray(Image.open(asset("dirthorn_switch_unpressed.jpg")), np.float32)
        down = np.asarray(Image.open(asset("dirthorn_switch_pressed.jpg")), np.float32)
        self.assertGreater(np.abs(up - down)[40:100, 40:90].mean(), 3.0)


class Logo(unittest.TestCase):
    def test_seven_white_paths_in_a_256_view_box(self):
        with open(asset("logo.svg"), "rb") as f:
            raw = f.read()
        raw.decode("utf-8")
        root = ET.fromstring(raw)
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(root.tag, ns + "svg")
        self.assertEqual(root.get("version"), "1.1")
        self.assertEqual(root.get("viewBox"), "0 0 256 256")
        paths = list(root.iter(ns + "path"))
        self.assertEqual(len(paths), 7)
        self.assertEqual([e for e in root.iter() if e.tag not in (ns + "svg", ns + "path")], [])
        for p in paths:
            self.assertEqual(p.get("fill"), "#FFFFFF")
            self.assertRegex(p.get("d"), r"^[MLCQAZ0-9 .\-]+$")
            nums = [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?", p.get("d"))]
            self.assertTrue(all(-1 <= n <= 257 for n in nums))


class Fonts(unittest.TestCase):
    NEEDED = "MORRASK FUZZ PEDAL OFF In Out Mix New update available on !.%0123456789-dB"

    def test_truetype_fonts_with_licences_and_glyphs(self):
        from fontTools.ttLib import TTFont
        for fname, family, style in (("OxaniumBold.ttf", "Oxanium", "Bold"),
                                     ("MichromaRegular.ttf", "Michroma", "Regular")):
            with self.subTest(fname):
                path = os.path.join(ASSETS, "fonts", fname)
                with open(path, "rb") as fh:
                    self.assertEqual(fh.read(4), b"\x00\x01\x00\x00")
                f = TTFont(path)
                self.assertIn("glyf", f)
                self.assertEqual(f["name"].getDebugName(1), family)
                self.assertEqual(f["name"].getDebugName(2), style)
                cmap = f.getBestCmap()
                missing = sorted({ch for ch in self.NEEDED if ord(ch) not in cmap})
                self.assertEqual(missing, [])
                lic = path[:-4] + "-OFL.txt"
                with open(lic, encoding="utf-8") as fh:
                    self.assertIn("SIL Open Font License", fh.read())


if __name__ == "__main__":
    unittest.main()

"""The editor's geometry is written once, in editor/EditorLayout.json: the
render scripts take it from there (through layout.py) and define none of it
themselves, and the header that the plug-in's build generates from it says the
same. Runs without Blender: the scripts are read, not run.

    MORRASK_LAYOUT_HEADER=build/generated/editor/EditorLayout.h python3 -m unittest test_layout
"""

import ast
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layout  # noqa: E402

SHARED = {"W_UNITS", "H_UNITS", "KNOB_RECTS", "SWITCH_RECT", "KNOB_CENTRES", "SWITCH_CENTRE",
          "SHEET_COLS", "SHEET_ROWS", "N_FRAMES"}


def module_names(path):
    """Names the script assigns at module level, and names it imports from layout."""
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    assigned, imported = set(), set()
    for node in tree.body:
        if isinstance(node, ast.Assign):
            for target in node.targets:
                for n in ast.walk(target):
                    if isinstance(n, ast.Name):
                        assigned.add(n.id)
        elif isinstance(node, ast.ImportFrom) and node.module == "layout":
            imported |= {a.name for a in node.names}
    return assigned, imported


def header_values(path):
    """name -> list of numbers, from the generated header's constants."""
    values = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"inline constexpr .*? (\w+)\s*(?:=|\{)(.*);", line)
            if m:
                values[m.group(1)] = [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?(?=f)", m.group(2))]
    return values


def flatten(value):
    if isinstance(value, list):
        return [x for v in value for x in flatten(v)]
    return [float(value)]


class Layout(unittest.TestCase):
    def test_scripts_take_the_geometry_from_the_layout_file(self):
        for script in ("scene.py", "assemble.py"):
            assigned, imported = module_names(os.path.join(HERE, script))
            used = SHARED & (assigned | imported)
            self.assertFalse(SHARED & assigned, f"{script} defines its own geometry")
            self.assertTrue(used and used <= imported, f"{script} does not import its geometry from layout")

    def test_window_holds_every_rectangle(self):
        for name, value in layout.DATA.items():
            if name.startswith("_") or not isinstance(value, list):
                continue
            rects = value if isinstance(value[0], list) else [value]
            for r in rects:
                if len(r) == 4:
                    self.assertTrue(0 <= r[0] and r[0] + r[2] <= layout.W_UNITS, name)
                    self.assertTrue(0 <= r[1] and r[1] + r[3] <= layout.H_UNITS, name)

    def test_knob_centres_lie_in_their_knobs(self):
        for (u, v, w, h), (cu, cv) in zip(layout.KNOB_RECTS, layout.KNOB_CENTRES):
            self.assertTrue(u < cu < u + w and v < cv < v + h)

    def test_generated_header_says_the_same(self):
        path = os.environ.get("MORRASK_LAYOUT_HEADER")
        if not path:
            self.skipTest("MORRASK_LAYOUT_HEADER not set")
        header = header_values(path)
        expected = {k: flatten(v) for k, v in layout.DATA.items() if not k.startswith("_")}
        self.assertEqual(header, expected)


if __name__ == "__main__":
    unittest.main()

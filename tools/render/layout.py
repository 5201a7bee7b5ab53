"""The editor's geometry in layout units, read from editor/EditorLayout.json,
which the plug-in reads too. Rectangles are (u, v, w, h) tuples."""

import json
import os

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "editor", "EditorLayout.json")

with open(PATH) as f:
    DATA = json.load(f)


def rect(name):
    return tuple(DATA[name])


W_UNITS, H_UNITS = DATA["windowWidth"], DATA["windowHeight"]
SCALE = DATA["scale"]
TOP_BAR_H = DATA["topBarHeight"]
BAR_TEXT_H = DATA["barTextHeight"]
KNOB_RECTS = [tuple(r) for r in DATA["knobs"]]
KNOB_CENTRES = [tuple(float(x) for x in c) for c in DATA["knobCentres"]]
SWITCH_RECT = rect("footswitch")
SHEET_COLS, SHEET_ROWS = DATA["knobSheetColumns"], DATA["knobSheetRows"]
N_FRAMES = SHEET_COLS * SHEET_ROWS
SWITCH_CENTRE = (SWITCH_RECT[0] + SWITCH_RECT[2] / 2, SWITCH_RECT[1] + SWITCH_RECT[3] / 2)

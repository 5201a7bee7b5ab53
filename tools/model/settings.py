"""Fuzz settings and input levels shared by the pipeline stages."""

TRAIN_KNOBS = (0.0, 0.2, 0.4, 0.6, 0.8, 1.0)
HELD_OUT_KNOBS = (0.5,)           # never seen in training
TEST_LEVELS_DB = (0.0, -16.0, -32.0, -48.0)
VAL_LEVELS_DB = (0.0, -12.0, -24.0, -36.0)
# training input levels (dB, low..high) by the clip's "levels" tag in clips.json:
# the Volume knob's whole range, or its top part where the circuit is driven hardest
TRAIN_LEVEL_RANGES_DB = {"full": (-48.0, 0.0), "loud": (-24.0, 0.0)}


def knob_key(k):
    return f"{k:.2f}"

# the unseen-style set: a whole playing style that neither training nor validation hears, at the
# settings it is scored at (Fuzz 0 / 0.5 / 1, the loudest input and a quieter one)
HELD_OUT_FAMILY = "bends"
UNSEEN_KNOBS = (0.0, 0.5, 1.0)
UNSEEN_LEVELS_DB = (0.0, -16.0)
# the settings both sets are scored at for the table beside the test set: (Fuzz, input dB)
SCORED_SETTINGS = ((0.0, 0.0), (0.5, 0.0), (1.0, 0.0), (1.0, -16.0))

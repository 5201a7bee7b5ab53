"""Fuzz settings and input levels shared by the pipeline stages."""

TRAIN_KNOBS = (0.0, 0.2, 0.4, 0.6, 0.8, 1.0)
HELD_OUT_KNOBS = (0.5,)           # never seen in training
TEST_LEVELS_DB = (0.0, -16.0, -32.0, -48.0)
VAL_LEVELS_DB = (-6.0, -18.0, -30.0, -42.0)


def knob_key(k):
    return f"{k:.2f}"

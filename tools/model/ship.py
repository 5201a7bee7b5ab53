#!/usr/bin/python3
"""Make a checkpoint's best weights the shipped ones (pipeline.ship): assets/ weights,
ckpt/, REPORT.md, metrics.json, plots/, audio/ and RUNLOG.md's table of runs. Run it
only when the shipped weights are to change; training, export and report runs write
under work/ alone.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pipeline  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(pipeline.WORK, "ckpt"), help="checkpoint directory")
    ap.add_argument("--data", default=os.path.join(pipeline.WORK, "data"))
    ap.add_argument("--di", default=os.path.join(pipeline.WORK, "di"))
    ap.add_argument("--seconds", type=float, default=3.0)
    a = ap.parse_args()
    pipeline.ship(a.ckpt, a.data, a.di, a.seconds)


if __name__ == "__main__":
    main()

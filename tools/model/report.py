#!/usr/bin/python3
"""Measure a weight file on the test set and write REPORT.md and metrics.json
(pipeline.report), under work/report unless told otherwise; --media adds plots/ and
audio/. ship.py writes the committed report.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pipeline  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--weights", default=pipeline.WEIGHTS)
    ap.add_argument("--data", default=os.path.join(pipeline.WORK, "data"))
    ap.add_argument("--di", default=os.path.join(pipeline.WORK, "di"))
    ap.add_argument("--ckpt", default=os.path.join(pipeline.WORK, "ckpt"))
    ap.add_argument("--outdir", default=os.path.join(pipeline.WORK, "report"))
    ap.add_argument("--export-check", default=os.path.join(pipeline.WORK, "export_check.json"))
    ap.add_argument("--media", action="store_true", help="also write plots/ and audio/")
    ap.add_argument("--shipped", action="store_true",
                    help="the shipped weights on --data, into the committed report (pipeline.report_shipped)")
    a = ap.parse_args()
    if a.shipped:
        pipeline.report_shipped(a.data, a.di)
        return
    pipeline.report(a.weights, a.data, a.di, a.ckpt, a.outdir, a.export_check, a.media)


if __name__ == "__main__":
    main()

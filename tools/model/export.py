#!/usr/bin/python3
"""Export a checkpoint's weights as the plug-in's weight file and check it end to end
(pipeline.export_checked): 3489 little-endian float32, read back into an independent
numpy step and compared with PyTorch on a held-out clip. Writes work/ by default;
ship.py is what replaces the shipped weights in assets/.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pipeline  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(pipeline.WORK, "ckpt", "best.pt"))
    ap.add_argument("--out", default=os.path.join(pipeline.WORK, "grimbox_gru32_2.bin"))
    ap.add_argument("--data", default=os.path.join(pipeline.WORK, "data"))
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--check-out", default=os.path.join(pipeline.WORK, "export_check.json"))
    a = ap.parse_args()
    res = pipeline.export_checked(a.ckpt, a.out, a.data, a.seconds)
    json.dump(res, open(a.check_out, "w"), indent=1)
    print(json.dumps({k: v for k, v in res.items() if k != "runs"}, indent=1))
    if not res["max_abs_diff"] <= res["bound"]:
        sys.exit(f"export check failed: max |numpy - torch| = {res['max_abs_diff']:g} > {res['bound']:g}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fetch the two typefaces from the npm registry and convert them to TrueType.

titleFont:   Oxanium Bold    (bold, square-shouldered sans-serif), SIL OFL 1.1
overlayFont: Michroma Regular (wide, square-shouldered sans-serif), SIL OFL 1.1

The fontsource packages ship WOFF files of the Latin subset; fontTools rewrites
them as plain TrueType (no glyph changes). Each licence file is copied beside
its font.
"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools.ttLib import TTFont

FONTS = [
    # (npm package, version, file inside package, output name, licence name)
    ("@fontsource/oxanium", "5.3.0", "files/oxanium-latin-700-normal.woff",
     "OxaniumBold.ttf", "OxaniumBold-OFL.txt"),
    ("@fontsource/michroma", "5.3.0", "files/michroma-latin-400-normal.woff",
     "MichromaRegular.ttf", "MichromaRegular-OFL.txt"),
]


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for pkg, ver, inner, name, lic in FONTS:
            subprocess.run(["npm", "pack", "--silent", f"{pkg}@{ver}"],
                           cwd=tmp, check=True, stdout=subprocess.DEVNULL)
            tgz = os.path.join(tmp, pkg.lstrip("@").replace("/", "-") + f"-{ver}.tgz")
            with tarfile.open(tgz) as tf:
                woff = tf.extractfile("package/" + inner).read()
                licence = tf.extractfile("package/LICENSE").read()
            src = os.path.join(tmp, os.path.basename(inner))
            with open(src, "wb") as f:
                f.write(woff)
            font = TTFont(src)
            font.flavor = None
            font.save(os.path.join(outdir, name))
            with open(os.path.join(outdir, lic), "wb") as f:
                f.write(licence)
            print(name, font["name"].getDebugName(4))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/fonts")

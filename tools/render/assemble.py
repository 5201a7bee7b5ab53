#!/usr/bin/env python3
"""Turn the raw renders into the pedal's assets and a contact sheet.

    assemble.py RENDER_DIR ASSETS_DIR [CONTACT_PNG]

Reads bg.png, knob{0,1}_NNN.png (NNN = 000..127), switch_up.png and
switch_down.png from RENDER_DIR (see scene.py) and writes into ASSETS_DIR:

    dirthorn_bg1.jpg               880 x 960, the pedal
    dirthorn_knob_sheet0.jpg       1544 x 2944, Volume knob, 8 x 16 cells of 193 x 184
    dirthorn_knob_sheet1.jpg       1536 x 2944, Fuzz knob,   8 x 16 cells of 192 x 184
    dirthorn_switch_unpressed.jpg  128 x 136
    dirthorn_switch_pressed.jpg    128 x 136

Every knob frame is a border render of the background's own camera covering
the square around the knob, blended into the background's rectangle through a
soft disc just outside the knob's skirt; the footswitch images are border
renders whose outermost pixels are blended into the background. So the edge of
a frame drawn over the picture cannot show. The Volume cells are resampled from 192 to 193 pixels
wide: the plug-in scales a whole cell into the same 24 x 23 unit rectangle.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layout  # noqa: E402
from layout import KNOB_RECTS, SWITCH_RECT, KNOB_CENTRES, N_FRAMES  # noqa: E402
from layout import SHEET_COLS as COLS, SHEET_ROWS as ROWS  # noqa: E402

PPU = 8
SHEET_CELL_W = [193, 192]        # sheet 0: Volume, sheet 1: Fuzz
KNOB_HALF = 8.5                   # half side of the rendered square around a knob
KNOB_BLEND = (7.2, 8.0)           # radii (units) over which it fades into the picture
FEATHER = 3                       # pixels blended into the background at cell edges
JPEG = dict(quality=90, optimize=True, progressive=False, subsampling="4:2:0")


def load(path):
    im = Image.open(path)
    a = np.asarray(im)
    if a.dtype == np.uint16 or im.mode.startswith("I"):
        a = a.astype(np.float32) / 65535.0
    else:
        a = a.astype(np.float32) / 255.0
    return a[..., :3]


def to_image(a):
    return Image.fromarray(np.clip(np.rint(a * 255.0), 0, 255).astype(np.uint8), "RGB")


def px(rect):
    u, v, w, h = rect
    return u * PPU, v * PPU, (u + w) * PPU, (v + h) * PPU


def feather_mask(h, w, n=FEATHER):
    """1 inside, falling to 0 over the outer n pixels (0 on the outermost)."""
    y = np.minimum(np.arange(h), np.arange(h)[::-1])
    x = np.minimum(np.arange(w), np.arange(w)[::-1])
    d = np.minimum(y[:, None], x[None, :]).astype(np.float32)
    return np.clip(d / n, 0.0, 1.0)[..., None]


def blend_into(bg, cell, rect):
    x0, y0, x1, y1 = px(rect)
    under = bg[y0:y1, x0:x1]
    if cell.shape != under.shape:
        raise ValueError(f"cell {cell.shape} does not fit rectangle {rect}")
    m = feather_mask(*cell.shape[:2])
    return m * cell + (1.0 - m) * under


def knob_cell(bg, square, idx):
    """The full knob cell: the background's rectangle with the freshly rendered
    square around the knob blended in through a soft-edged disc."""
    x0, y0, x1, y1 = px(KNOB_RECTS[idx])
    cell = bg[y0:y1, x0:x1].copy()
    cu, cv = KNOB_CENTRES[idx]
    sx, sy = int((cu - KNOB_HALF - KNOB_RECTS[idx][0]) * PPU), int((cv - KNOB_HALF - KNOB_RECTS[idx][1]) * PPU)
    n = square.shape[0]
    yy, xx = np.mgrid[0:n, 0:n] + 0.5
    r = np.hypot(xx - n / 2, yy - n / 2) / PPU
    m = np.clip((KNOB_BLEND[1] - r) / (KNOB_BLEND[1] - KNOB_BLEND[0]), 0, 1)[..., None]
    under = cell[sy:sy + n, sx:sx + n]
    cell[sy:sy + n, sx:sx + n] = m * square + (1 - m) * under
    return cell


def bilateral(a, radius=2, sigma_s=1.3, sigma_r=0.045):
    """Edge-preserving smoothing of the remaining path-tracing grain: averages
    neighbours of similar colour, leaves printed edges and highlights alone."""
    h, w = a.shape[:2]
    p = np.pad(a, ((radius, radius), (radius, radius), (0, 0)), mode="edge")
    acc = np.zeros_like(a)
    wsum = np.zeros(a.shape[:2] + (1,), np.float32)
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            s = p[radius + dy:radius + dy + h, radius + dx:radius + dx + w]
            d2 = ((s - a) ** 2).sum(axis=-1, keepdims=True)
            wt = np.exp(-(dx * dx + dy * dy) / (2 * sigma_s ** 2) - d2 / (2 * sigma_r ** 2))
            acc += wt * s
            wsum += wt
    return acc / wsum


SMOOTH_R = 2


def smoothed_cell(bg_raw, cell_raw, rect):
    """Smooth a cell exactly as the whole picture is smoothed: with the
    picture's own pixels around it, so its unchanged parts come out identical
    to the smoothed picture."""
    x0, y0, x1, y1 = px(rect)
    r = SMOOTH_R
    ext = bg_raw[y0 - r:y1 + r, x0 - r:x1 + r].copy()
    ext[r:-r, r:-r] = cell_raw
    return bilateral(ext, radius=r)[r:-r, r:-r]


def resize_in_place(bg, cell, rect, w):
    """Resample a cell to w pixels wide (same height), covering exactly the
    same rectangle of the picture. The filter reads the picture's own pixels
    beyond the cell's edges, so the edges resample as in the picture."""
    x0, y0, x1, y1 = px(rect)
    m = 8
    ext = bg[y0 - m:y1 + m, x0 - m:x1 + m].copy()
    ext[m:-m, m:-m] = cell
    box = (m, 0, m + (x1 - x0), ext.shape[0])
    chans = [np.asarray(Image.fromarray(np.ascontiguousarray(ext[..., c]), "F")
                        .resize((w, ext.shape[0]), Image.LANCZOS, box=box))
             for c in range(3)]
    return np.stack(chans, axis=-1)[m:-m]


def build(render_dir, assets_dir):
    os.makedirs(assets_dir, exist_ok=True)
    bg_raw = load(os.path.join(render_dir, "bg.png"))
    assert bg_raw.shape[:2] == (960, 880), bg_raw.shape
    bg = bilateral(bg_raw, radius=SMOOTH_R)
    to_image(bg).save(os.path.join(assets_dir, "dirthorn_bg1.jpg"), **JPEG)

    for idx in (0, 1):
        cw = SHEET_CELL_W[idx]
        sheet = np.zeros((ROWS * 184, COLS * cw, 3), np.float32)
        for f in range(N_FRAMES):
            cell = knob_cell(bg_raw, load(os.path.join(render_dir, f"knob{idx}_{f:03d}.png")), idx)
            cell = smoothed_cell(bg_raw, cell, KNOB_RECTS[idx])
            if cw != cell.shape[1]:
                cell = resize_in_place(bg, cell, KNOB_RECTS[idx], cw)
            r, c = divmod(f, COLS)
            sheet[r * 184:(r + 1) * 184, c * cw:(c + 1) * cw] = cell
        to_image(sheet).save(os.path.join(assets_dir, f"dirthorn_knob_sheet{idx}.jpg"), **JPEG)

    for name, out in (("switch_up", "unpressed"), ("switch_down", "pressed")):
        cell = blend_into(bg_raw, load(os.path.join(render_dir, name + ".png")), SWITCH_RECT)
        cell = smoothed_cell(bg_raw, cell, SWITCH_RECT)
        to_image(cell).save(os.path.join(assets_dir, f"dirthorn_switch_{out}.jpg"), **JPEG)


# ----------------------------------------------------------------- contact sheet
def juce_font(path, height):
    """A PIL font whose ascent + descent is `height` pixels, as a JUCE font
    of that height."""
    from fontTools.ttLib import TTFont
    t = TTFont(path)
    hh, upem = t["hhea"], t["head"].unitsPerEm
    em = height * upem / (hh.ascent - hh.descent)
    return ImageFont.truetype(path, size=max(1, int(round(em))))


def logo_image(assets_dir, size):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "logo.png")
        subprocess.run(["convert", "-background", "none", "-density", "384",
                        os.path.join(assets_dir, "logo.svg"), "-resize",
                        f"{size}x{size}", out], check=True)
        return Image.open(out).convert("RGBA")


def editor_view(assets_dir, frame, pressed, pedal_off, scale=layout.SCALE):
    """The editor at `scale` pixels per unit, roughly as the plug-in draws it."""
    S = lambda n: int(n * scale)  # noqa: E731
    W, H = S(layout.W_UNITS), S(layout.H_UNITS)
    img = Image.open(os.path.join(assets_dir, "dirthorn_bg1.jpg")).convert("RGB")
    img = img.resize((W, H), Image.LANCZOS)
    for idx in (0, 1):
        sheet = Image.open(os.path.join(assets_dir, f"dirthorn_knob_sheet{idx}.jpg")).convert("RGB")
        cw, ch = sheet.width // COLS, sheet.height // ROWS
        r, c = divmod(frame, COLS)
        cell = sheet.crop((c * cw, r * ch, (c + 1) * cw, (r + 1) * ch))
        u, v, w, h = KNOB_RECTS[idx]
        img.paste(cell.resize((S(w), S(h)), Image.LANCZOS), (S(u), S(v)))
    sw = Image.open(os.path.join(assets_dir, "dirthorn_switch_%s.jpg"
                                 % ("pressed" if pressed else "unpressed"))).convert("RGB")
    u, v, w, h = SWITCH_RECT
    img.paste(sw.resize((S(w), S(h)), Image.LANCZOS), (S(u), S(v)))
    img = img.convert("RGBA")

    # top bar: black 75 % at the top to 25 % at the bottom
    bar_h = S(layout.TOP_BAR_H)
    alpha = np.linspace(0xBF, 0x40, bar_h)[:, None].repeat(W, axis=1)
    bar = np.zeros((bar_h, W, 4), np.uint8)
    bar[..., 3] = np.rint(alpha).astype(np.uint8)
    img.alpha_composite(Image.fromarray(bar, "RGBA"), (0, 0))
    lu, lv, lw, _ = layout.rect("logo")
    img.alpha_composite(logo_image(assets_dir, S(lw)), (S(lu), S(lv)))
    d = ImageDraw.Draw(img)
    fonts = os.path.join(assets_dir, "fonts")
    tf = juce_font(os.path.join(fonts, "OxaniumBold.ttf"), layout.BAR_TEXT_H * scale)
    for text, name in (("MORRASK FUZZ", "titleLabel"), ("In", "inLabel"), ("Out", "outLabel"),
                       ("Mix", "mixLabel")):
        d.text((S(layout.rect(name)[0]) + 5, bar_h / 2), text, font=tf, fill="white", anchor="lm")
    for name in ("preGainKnob", "postGainKnob", "mixKnob"):  # stand-ins for the small knobs
        x, y, w, h = layout.rect(name)
        r0 = S(x) + 4, S(y) + 4, S(x) + S(w) - 4, S(y) + S(h) - 4
        d.ellipse(r0, outline=(200, 200, 200), width=2)
    if pedal_off:
        x, y, w, h = layout.rect("pedalOffOverlay")
        box = Image.new("RGBA", (S(w), S(h)), (0, 0, 0, 128))
        img.alpha_composite(box, (S(x), S(y)))
        of = juce_font(os.path.join(fonts, "MichromaRegular.ttf"), 4 * scale)
        d = ImageDraw.Draw(img)
        d.text((S(x) + S(w) / 2, S(y) + S(h) / 2), "PEDAL OFF", font=of,
               fill="white", anchor="mm")
    return img.convert("RGB")


def contact(assets_dir, out_png):
    """Three editor views (frames 0 / 64 / 127; switch up / down / up; "PEDAL
    OFF" on the middle one) at 3 px per unit, and below them the same at
    8 px per unit cropped to the pedal's working area."""
    views = [editor_view(assets_dir, 0, False, False),
             editor_view(assets_dir, 64, True, True),
             editor_view(assets_dir, 127, False, False)]
    big = editor_view(assets_dir, 64, False, False, scale=8)
    gap = 10
    W = 3 * views[0].width + 4 * gap
    crop = big.crop((0, 0, 880, 960)).resize((W - 2 * gap, int((W - 2 * gap) * 960 / 880)),
                                             Image.LANCZOS)
    sheet = Image.new("RGB", (W, views[0].height + crop.height + 3 * gap), (40, 40, 40))
    for i, v in enumerate(views):
        sheet.paste(v, (gap + i * (v.width + gap), gap))
    sheet.paste(crop, (gap, views[0].height + 2 * gap))
    sheet.save(out_png)
    return sheet


def seam_report(assets_dir, scale=layout.SCALE):
    """Largest mean difference (0..255) between the outermost pixel ring of a
    frame and the picture under it, both drawn at `scale` pixels per unit as
    the editor draws them, over all 128 frames of each sheet and both switch
    images (the pressed one may differ only inside its ring)."""
    S = lambda n: int(n * scale)  # noqa: E731
    bg = Image.open(os.path.join(assets_dir, "dirthorn_bg1.jpg")).convert("RGB")
    bg = np.asarray(bg.resize((S(layout.W_UNITS), S(layout.H_UNITS)), Image.LANCZOS), np.float32)

    def ring_diff(img, rect):
        u, v, w, h = rect
        under = bg[S(v):S(v) + S(h), S(u):S(u) + S(w)]
        d = np.abs(np.asarray(img.resize((S(w), S(h)), Image.LANCZOS), np.float32) - under)
        return float(np.concatenate([d[0], d[-1], d[:, 0], d[:, -1]]).mean())

    worst = {}
    for idx in (0, 1):
        sheet = Image.open(os.path.join(assets_dir, f"dirthorn_knob_sheet{idx}.jpg")).convert("RGB")
        cw, ch = sheet.width // COLS, sheet.height // ROWS
        worst[f"sheet{idx}"] = max(
            ring_diff(sheet.crop((c * cw, r * ch, (c + 1) * cw, (r + 1) * ch)), KNOB_RECTS[idx])
            for r in range(ROWS) for c in range(COLS))
    for state in ("unpressed", "pressed"):
        sw = Image.open(os.path.join(assets_dir, f"dirthorn_switch_{state}.jpg")).convert("RGB")
        worst[f"switch_{state}"] = ring_diff(sw, SWITCH_RECT)
    return worst


if __name__ == "__main__":
    render_dir, assets_dir = sys.argv[1], sys.argv[2]
    build(render_dir, assets_dir)
    if len(sys.argv) > 3:
        contact(assets_dir, sys.argv[3])
    for k, v in seam_report(assets_dir).items():
        print(f"seam {k}: {v:.2f}")
    total = 0
    for name in sorted(os.listdir(assets_dir)):
        if name.startswith("dirthorn_"):
            n = os.path.getsize(os.path.join(assets_dir, name))
            total += n
            print(f"{name}: {n} bytes")
    print(f"pictures total: {total} bytes")

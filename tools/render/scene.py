"""Blender scene of the Morrask fuzz pedal, seen from straight above.

Run headless:
    blender -b --factory-startup -P scene.py -- --out DIR [--samples N]
            [--bg_samples N] [--what bg,knobs,switch] [--frames 0,64,127] [--knobs 0,1]
            [--scale 1.0]

World units are layout units of the 110 x 120 editor grid: layout point (u, v)
(v pointing down) is world (u, -v); the enclosure top is at z = TOP. An
orthographic camera looks straight down and maps the grid onto 880 x 960 pixels
(8 px per unit). Knob frames and footswitch states are border renders of the
same camera, so they are pixel-aligned with the background.

Writes PNG files into DIR:
    bg.png                       the whole picture (knobs at frame 64, switch up)
    knob0_NNN.png, knob1_NNN.png Volume / Fuzz knob at frame NNN: the 136 x 136
                                 square around the knob
    switch_up.png, switch_down.png footswitch cell (128 x 136)
"""
import math
import os
import sys
import time

import bmesh
import bpy
from mathutils import Vector

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_logo  # noqa: E402
from layout import (W_UNITS, H_UNITS, KNOB_RECTS, SWITCH_RECT,  # noqa: E402,F401
                    KNOB_CENTRES, SWITCH_CENTRE, N_FRAMES)

REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
TITLE_FONT = os.path.join(REPO, "assets", "fonts", "OxaniumBold.ttf")
WIDE_FONT = os.path.join(REPO, "assets", "fonts", "MichromaRegular.ttf")

PPU = 8
TOP = 26.0                        # height of the enclosure's top face
ENCL = (8.0, 14.0, 102.0, 114.0)  # enclosure (u0, v0, u1, v1)

KNOB_LEGENDS = ["VOLUME", "FUZZ"]
# Only the knob turns between frames, and it is round: a frame needs just the
# square around the knob (skirt radius 7 plus a margin); the rest of the cell is
# the background itself (assemble.py pastes the square into it).
KNOB_HALF = 8.5
KNOB_SUBRECTS = [(cu - KNOB_HALF, cv - KNOB_HALF, 2 * KNOB_HALF, 2 * KNOB_HALF)
                 for cu, cv in KNOB_CENTRES]


def frame_angle(i):
    """Pointer angle in degrees clockwise from twelve o'clock for frame i:
    seven o'clock (-150) at frame 0 to five o'clock (+150) at frame 127."""
    return -150.0 + 300.0 * i / (N_FRAMES - 1)


# ----------------------------------------------------------------- arguments
def parse_args():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    opts = {"out": "out", "samples": 128, "what": "bg,knobs,switch",
            "frames": "all", "scale": 1.0, "knobs": "0,1"}
    i = 0
    while i < len(argv):
        key = argv[i].lstrip("-")
        opts[key] = argv[i + 1]
        i += 2
    opts["samples"] = int(opts["samples"])
    # the whole picture and the footswitch may take more samples than the
    # 256 knob frames (default: the same)
    opts["bg_samples"] = int(opts.get("bg_samples", opts["samples"]))
    opts["scale"] = float(opts["scale"])
    opts["what"] = set(opts["what"].split(","))
    opts["knobs"] = [int(x) for x in opts["knobs"].split(",")]
    if opts["frames"] == "all":
        opts["frames"] = list(range(N_FRAMES))
    else:
        opts["frames"] = [int(x) for x in opts["frames"].split(",")]
    return opts


# ----------------------------------------------------------------- materials
def node_mat(name):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nt = m.node_tree
    bsdf = nt.nodes["Principled BSDF"]
    return m, nt, bsdf


def principled(name, color, rough, metallic=0.0, specular=0.5, coat=0.0):
    m, nt, b = node_mat(name)
    b.inputs["Base Color"].default_value = (*color, 1.0)
    b.inputs["Roughness"].default_value = rough
    b.inputs["Metallic"].default_value = metallic
    b.inputs["Specular"].default_value = specular
    b.inputs["Clearcoat"].default_value = coat
    b.inputs["Clearcoat Roughness"].default_value = 0.15
    return m


def mat_powder_coat():
    """Satin oxblood powder coat with a faint, large-scale mottle."""
    m, nt, b = node_mat("powder")
    n = nt.nodes
    tc = n.new("ShaderNodeTexCoord")
    noise = n.new("ShaderNodeTexNoise")
    noise.inputs["Scale"].default_value = 0.08
    noise.inputs["Detail"].default_value = 3.0
    nt.links.new(tc.outputs["Object"], noise.inputs["Vector"])
    ramp = n.new("ShaderNodeValToRGB")
    ramp.color_ramp.elements[0].color = (0.150, 0.020, 0.016, 1)
    ramp.color_ramp.elements[1].color = (0.172, 0.025, 0.018, 1)
    nt.links.new(noise.outputs["Fac"], ramp.inputs["Fac"])
    nt.links.new(ramp.outputs["Color"], b.inputs["Base Color"])
    b.inputs["Roughness"].default_value = 0.42
    b.inputs["Specular"].default_value = 0.45
    b.inputs["Clearcoat"].default_value = 0.12
    b.inputs["Clearcoat Roughness"].default_value = 0.25
    return m


def mat_wood():
    """Oiled oak floor boards: plank pattern, long soft grain, low contrast."""
    m, nt, b = node_mat("wood")
    n, L = nt.nodes, nt.links.new
    tc = n.new("ShaderNodeTexCoord")
    # planks run along world X: 70 units long, 12 units wide
    brick = n.new("ShaderNodeTexBrick")
    brick.offset = 0.37
    brick.inputs["Scale"].default_value = 1.0
    brick.inputs["Brick Width"].default_value = 70.0
    brick.inputs["Row Height"].default_value = 12.0
    brick.inputs["Mortar Size"].default_value = 0.12
    brick.inputs["Mortar Smooth"].default_value = 0.4
    brick.inputs["Color1"].default_value = (1, 1, 1, 1)
    brick.inputs["Color2"].default_value = (0.0, 0.0, 0.0, 1)
    brick.inputs["Bias"].default_value = 0.0
    L(tc.outputs["Object"], brick.inputs["Vector"])
    # grain: noise stretched along X, shifted per plank by the brick colour
    sep = n.new("ShaderNodeSeparateXYZ")
    L(tc.outputs["Object"], sep.inputs["Vector"])
    comb = n.new("ShaderNodeCombineXYZ")
    mx = n.new("ShaderNodeMath"); mx.operation = "MULTIPLY"
    mx.inputs[1].default_value = 0.035
    L(sep.outputs["X"], mx.inputs[0])
    my = n.new("ShaderNodeMath"); my.operation = "MULTIPLY_ADD"
    my.inputs[1].default_value = 1.0
    L(sep.outputs["Y"], my.inputs[0])
    shift = n.new("ShaderNodeMath"); shift.operation = "MULTIPLY"
    shift.inputs[1].default_value = 37.0
    bw = n.new("ShaderNodeRGBToBW")
    L(brick.outputs["Color"], bw.inputs["Color"])
    L(bw.outputs["Val"], shift.inputs[0])
    L(shift.outputs["Value"], my.inputs[2])
    L(mx.outputs["Value"], comb.inputs["X"])
    L(my.outputs["Value"], comb.inputs["Y"])
    L(sep.outputs["Z"], comb.inputs["Z"])
    grain = n.new("ShaderNodeTexNoise")
    grain.inputs["Scale"].default_value = 0.9
    grain.inputs["Detail"].default_value = 6.0
    grain.inputs["Roughness"].default_value = 0.55
    grain.inputs["Distortion"].default_value = 0.4
    L(comb.outputs["Vector"], grain.inputs["Vector"])
    ramp = n.new("ShaderNodeValToRGB")
    e = ramp.color_ramp.elements
    e[0].position, e[0].color = 0.3, (0.105, 0.052, 0.024, 1)
    e[1].position, e[1].color = 0.7, (0.175, 0.094, 0.046, 1)
    L(grain.outputs["Fac"], ramp.inputs["Fac"])
    # per-plank tone and the dark joints between planks
    tone = n.new("ShaderNodeMixRGB"); tone.blend_type = "MULTIPLY"
    tone.inputs["Fac"].default_value = 0.18
    L(ramp.outputs["Color"], tone.inputs["Color1"])
    L(brick.outputs["Color"], tone.inputs["Color2"])
    joint = n.new("ShaderNodeMixRGB"); joint.blend_type = "MULTIPLY"
    L(brick.outputs["Fac"], joint.inputs["Fac"])
    L(tone.outputs["Color"], joint.inputs["Color1"])
    joint.inputs["Color2"].default_value = (0.25, 0.22, 0.2, 1)
    L(joint.outputs["Color"], b.inputs["Base Color"])
    b.inputs["Roughness"].default_value = 0.55
    b.inputs["Specular"].default_value = 0.35
    bump = n.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.15
    L(brick.outputs["Fac"], bump.inputs["Height"])
    L(bump.outputs["Normal"], b.inputs["Normal"])
    return m


def mat_plunger():
    """Polished steel with fine concentric turning rings."""
    m, nt, b = node_mat("plunger")
    n, L = nt.nodes, nt.links.new
    b.inputs["Base Color"].default_value = (0.80, 0.80, 0.82, 1)
    b.inputs["Metallic"].default_value = 1.0
    b.inputs["Roughness"].default_value = 0.16
    tc = n.new("ShaderNodeTexCoord")
    sep = n.new("ShaderNodeSeparateXYZ")
    L(tc.outputs["Object"], sep.inputs["Vector"])
    comb = n.new("ShaderNodeCombineXYZ")
    L(sep.outputs["X"], comb.inputs["X"])
    L(sep.outputs["Y"], comb.inputs["Y"])
    ln = n.new("ShaderNodeVectorMath"); ln.operation = "LENGTH"
    L(comb.outputs["Vector"], ln.inputs[0])
    k = n.new("ShaderNodeMath"); k.operation = "MULTIPLY"
    k.inputs[1].default_value = 9.0
    L(ln.outputs["Value"], k.inputs[0])
    s = n.new("ShaderNodeMath"); s.operation = "SINE"
    L(k.outputs["Value"], s.inputs[0])
    bump = n.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.12
    L(s.outputs["Value"], bump.inputs["Height"])
    L(bump.outputs["Normal"], b.inputs["Normal"])
    return m


def mat_emitter(name, strength):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nt = m.node_tree
    nt.nodes.remove(nt.nodes["Principled BSDF"])
    em = nt.nodes.new("ShaderNodeEmission")
    em.inputs["Strength"].default_value = strength
    nt.links.new(em.outputs[0], nt.nodes["Material Output"].inputs["Surface"])
    return m


# ----------------------------------------------------------------- geometry
def W(u, v, z=0.0):
    return Vector((u, -v, z))


def link(obj):
    bpy.context.scene.collection.objects.link(obj)
    return obj


def smooth(obj, angle=40):
    for p in obj.data.polygons:
        p.use_smooth = True
    obj.data.use_auto_smooth = True
    obj.data.auto_smooth_angle = math.radians(angle)


def bevel(obj, width, segments, angle=40):
    mod = obj.modifiers.new("bevel", "BEVEL")
    mod.width = width
    mod.segments = segments
    mod.limit_method = "ANGLE"
    mod.angle_limit = math.radians(angle)
    mod.harden_normals = False
    return mod


def mesh_obj(name, bm, mat):
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    obj = bpy.data.objects.new(name, me)
    obj.data.materials.append(mat)
    return link(obj)


def prism(name, profile, z0, z1, mat, centre=(0, 0)):
    """Extrude a closed xy profile (list of (x, y)) from z0 to z1."""
    bm = bmesh.new()
    bot = [bm.verts.new((centre[0] + x, centre[1] + y, z0)) for x, y in profile]
    top = [bm.verts.new((centre[0] + x, centre[1] + y, z1)) for x, y in profile]
    n = len(profile)
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new((bot[i], bot[j], top[j], top[i]))
    bm.faces.new(list(reversed(bot)))
    bm.faces.new(top)
    bm.normal_update()
    return mesh_obj(name, bm, mat)


def tube(name, r_in, r_out, z0, z1, mat, centre=(0, 0), n=96):
    """A thick-walled tube (annulus extruded from z0 to z1)."""
    bm = bmesh.new()
    rings = []
    for r, z in ((r_out, z0), (r_out, z1), (r_in, z1), (r_in, z0)):
        rings.append([bm.verts.new((centre[0] + x, centre[1] + y, z)) for x, y in circle(r, n)])
    for a, b in zip(rings, rings[1:] + rings[:1]):
        for i in range(n):
            j = (i + 1) % n
            bm.faces.new((a[i], a[j], b[j], b[i]))
    bm.normal_update()
    return mesh_obj(name, bm, mat)


def circle(r, n, phase=0.0):
    return [(r * math.cos(phase + 2 * math.pi * k / n),
             r * math.sin(phase + 2 * math.pi * k / n)) for k in range(n)]


def rounded_rect(x0, y0, x1, y1, r, n=12):
    pts = []
    corners = [(x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90),
               (x0 + r, y0 + r, 180), (x1 - r, y0 + r, 270)]
    for cx, cy, a0 in corners:
        for k in range(n + 1):
            a = math.radians(a0 + 90 * k / n)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def flat_poly(name, polys, z, mat):
    """Flat filled 2D shapes (lists of world xy points) as a filled curve."""
    cu = bpy.data.curves.new(name, "CURVE")
    cu.dimensions = "2D"
    cu.fill_mode = "BOTH"
    for pts in polys:
        sp = cu.splines.new("POLY")
        sp.points.add(len(pts) - 1)
        for p, (x, y) in zip(sp.points, pts):
            p.co = (x, y, 0.0, 1.0)
        sp.use_cyclic_u = True
    obj = bpy.data.objects.new(name, cu)
    obj.location = (0, 0, z)
    obj.data.materials.append(mat)
    return link(obj)


def text(name, body, font, size, u, v, mat, spacing=1.0, z=TOP + 0.004):
    cu = bpy.data.curves.new(name, "FONT")
    cu.body = body
    cu.font = font
    cu.size = size
    cu.align_x = "CENTER"
    cu.align_y = "CENTER"
    cu.space_character = spacing
    cu.resolution_u = 6
    obj = bpy.data.objects.new(name, cu)
    obj.location = W(u, v, z)
    obj.data.materials.append(mat)
    return link(obj)


def ring_ticks(name, cu, cv, r0, r1, width, angles, mat):
    polys = []
    for a in angles:
        t = math.radians(a)
        d = Vector((math.sin(t), math.cos(t)))      # clockwise from 12
        nrm = Vector((d.y, -d.x)) * (width / 2)
        c = Vector((cu, -cv))
        p0, p1 = c + d * r0, c + d * r1
        polys.append([tuple(p0 - nrm), tuple(p1 - nrm), tuple(p1 + nrm), tuple(p0 + nrm)])
    return flat_poly(name, polys, TOP + 0.004, mat)


# ----------------------------------------------------------------- the pedal
def build_knob(idx, mats):
    cu, cv = KNOB_CENTRES[idx]
    pivot = bpy.data.objects.new(f"knob{idx}", None)
    pivot.location = W(cu, cv, TOP)
    link(pivot)
    parts = []
    # skirt
    skirt = prism(f"knob{idx}_skirt", circle(7.0, 128), 0.0, 1.5, mats["black"])
    bevel(skirt, 0.4, 3)
    smooth(skirt)
    parts.append(skirt)
    # fluted body: 36 rounded flutes
    prof, n = [], 36
    for k in range(n * 8):
        a = 2 * math.pi * k / (n * 8)
        ph = (k % 8) / 8.0
        r = 5.55 - 0.28 * (0.5 - 0.5 * math.cos(2 * math.pi * ph)) ** 0.6
        prof.append((r * math.cos(a), r * math.sin(a)))
    body = prism(f"knob{idx}_body", prof, 1.2, 6.2, mats["black"])
    bevel(body, 0.7, 4, angle=60)
    smooth(body, angle=60)
    parts.append(body)
    # top: a shallow satin dish so the face is not a flat mirror
    dish = prism(f"knob{idx}_dish", circle(4.3, 96), 6.12, 6.215, mats["black_satin"])
    smooth(dish)
    parts.append(dish)
    # pointer: a painted line on the top face (a tick on the skirt sat in the
    # body's shadow and read as a grey-green speck, so there is none)
    ptr = prism(f"knob{idx}_ptr", [(-0.32, 1.3), (0.32, 1.3), (0.32, 4.55), (-0.32, 4.55)],
                6.2, 6.23, mats["paint"])
    parts.append(ptr)
    for p in parts:
        p.parent = pivot
    return pivot


def set_knob(pivot, frame):
    pivot.rotation_euler = (0, 0, -math.radians(frame_angle(frame)))


def build_switch(mats):
    cu, cv = SWITCH_CENTRE
    c = (cu, -cv)
    washer = prism("sw_washer", circle(6.7, 96), TOP, TOP + 0.5, mats["steel_brushed"], c)
    bevel(washer, 0.15, 2)
    smooth(washer)
    nut = prism("sw_nut", circle(5.5, 6, math.radians(30)), TOP + 0.5, TOP + 2.9,
                mats["steel"], c)
    bevel(nut, 0.45, 3, angle=25)
    smooth(nut, 25)
    bush = tube("sw_bushing", 3.25, 4.0, TOP + 2.9, TOP + 5.0, mats["steel"], c)
    bevel(bush, 0.25, 3)
    smooth(bush)
    prism("sw_bore", circle(3.3, 96), TOP + 2.0, TOP + 2.95, mats["dark_steel"], c)
    # plunger as its own object moved for the pressed state
    plunger = prism("sw_plunger", circle(3.05, 96), 0.0, 4.0, mats["plunger"], (0, 0))
    bevel(plunger, 1.1, 6)
    smooth(plunger, 30)
    plunger.location = W(cu, cv, TOP + 4.0)
    return plunger


def set_switch(plunger, pressed):
    # top of the plunger: 3.0 units above the bushing when up; pressed, it
    # sinks 1.6 units below the bushing's rim, into its shadow
    plunger.location.z = TOP + (-0.6 if pressed else 4.0)


def build_scene(opts):
    sc = bpy.context.scene
    for ob in list(bpy.data.objects):
        bpy.data.objects.remove(ob, do_unlink=True)

    title_font = bpy.data.fonts.load(TITLE_FONT)
    wide_font = bpy.data.fonts.load(WIDE_FONT)
    mats = {
        "black": principled("black", (0.010, 0.010, 0.011), 0.26, specular=0.5),
        "black_satin": principled("black_satin", (0.008, 0.008, 0.009), 0.22, specular=0.3),
        "paint": principled("paint", (0.80, 0.74, 0.58), 0.5, specular=0.35),
        "steel": principled("steel", (0.72, 0.72, 0.74), 0.22, metallic=1.0),
        "steel_brushed": principled("steel_b", (0.62, 0.62, 0.64), 0.35, metallic=1.0),
        "dark_steel": principled("dark_steel", (0.05, 0.05, 0.05), 0.4, metallic=1.0),
        "plunger": mat_plunger(),
        "powder": mat_powder_coat(),
        "wood": mat_wood(),
    }

    # floor
    bm = bmesh.new()
    bmesh.ops.create_grid(bm, x_segments=1, y_segments=1, size=250)
    floor = mesh_obj("floor", bm, mats["wood"])
    floor.location = (55, -60, 0)

    # enclosure: rounded die-cast box
    u0, v0, u1, v1 = ENCL
    box = prism("enclosure", rounded_rect(u0, -v1, u1, -v0, 4.5, 16), 0.0, TOP, mats["powder"])
    bevel(box, 2.6, 8, angle=60)
    smooth(box, 60)

    # printed artwork (cream paint)
    paint = mats["paint"]
    inset = 3.9
    lw = 0.45
    outer = rounded_rect(u0 + inset, -v1 + inset, u1 - inset, -v0 - inset, 3.0, 10)
    inner = rounded_rect(u0 + inset + lw, -v1 + inset + lw, u1 - inset - lw,
                         -v0 - inset - lw, 3.0 - lw, 10)
    bm = bmesh.new()
    vo = [bm.verts.new((x, y, 0)) for x, y in outer]
    vi = [bm.verts.new((x, y, 0)) for x, y in inner]
    for i in range(len(vo)):
        j = (i + 1) % len(vo)
        bm.faces.new((vo[i], vo[j], vi[j], vi[i]))
    frame = mesh_obj("print_frame", bm, paint)
    frame.location.z = TOP + 0.004

    for idx, (cu, cv) in enumerate(KNOB_CENTRES):
        ring_ticks(f"ticks{idx}", cu, cv, 8.1, 9.2, 0.42,
                   [-150 + 30 * k for k in range(11)], paint)
        text(f"legend{idx}", KNOB_LEGENDS[idx], title_font, 4.1, cu, 52.5, paint,
             spacing=1.12)

    # logo mark between the knobs
    size, lu, lv = 13.0, 55.0, 42.5
    polys = [[(lu + (x / 256 - 0.5) * size, -(lv + (y / 256 - 0.5) * size)) for x, y in p]
             for p in make_logo.polygons()]
    flat_poly("logo", polys, TOP + 0.004, paint)
    # product name and a small line under it
    text("name", "MORRASK", title_font, 10.5, 55.0, 63.5, paint, spacing=1.05)
    text("sub", "HAND-WIRED FUZZ", wide_font, 3.0, 55.0, 71.0, paint, spacing=1.1)

    knobs = [build_knob(i, mats) for i in range(2)]
    plunger = build_switch(mats)

    # lights: big soft key from the upper left, a broad fill from the lower
    # right, a low rim from the top edge; plus dim grey surroundings
    def area(name, pos, size, power, size_y=None):
        ld = bpy.data.lights.new(name, "AREA")
        ld.shape = "RECTANGLE"
        ld.size = size
        ld.size_y = size_y or size
        ld.energy = power
        ob = bpy.data.objects.new(name, ld)
        ob.location = pos
        target = Vector((55, -62, TOP))
        ob.rotation_euler = (target - Vector(pos)).to_track_quat("-Z", "Y").to_euler()
        return link(ob)

    area("key", (55 - 170, -62 + 150, 330), 150, 2.6e6)
    area("fill", (55 + 260, -62 - 160, 260), 260, 0.75e6)
    area("rim", (55 + 40, -62 + 320, 120), 240, 0.35e6, size_y=60)

    # reflection cards: seen only in glossy reflections (chrome, knob rims)
    for name, pos, sz, st in [("card_l", (55 - 120, -62 + 40, 150), (90, 160), 2.2),
                              ("card_r", (55 + 120, -62 - 20, 140), (50, 160), 1.2)]:
        bm = bmesh.new()
        bmesh.ops.create_grid(bm, x_segments=1, y_segments=1, size=0.5)
        card = mesh_obj(name, bm, mat_emitter(name, st))
        card.scale = (sz[0], sz[1], 1)
        card.location = pos
        card.rotation_euler = (Vector((55, -62, TOP)) - Vector(pos)).to_track_quat("Z", "Y").to_euler()
        card.visible_camera = False
        card.visible_diffuse = False
        card.visible_shadow = False
        card.visible_transmission = False
        card.visible_volume_scatter = False

    world = bpy.data.worlds.new("world")
    sc.world = world
    world.use_nodes = True
    bg = world.node_tree.nodes["Background"]
    bg.inputs["Color"].default_value = (0.02, 0.02, 0.022, 1)
    bg.inputs["Strength"].default_value = 1.0

    # camera
    cam_d = bpy.data.cameras.new("cam")
    cam_d.type = "ORTHO"
    cam_d.ortho_scale = H_UNITS          # the larger (vertical) extent
    cam_d.sensor_fit = "VERTICAL"
    cam_d.clip_start = 1
    cam_d.clip_end = 1000
    cam = link(bpy.data.objects.new("cam", cam_d))
    cam.location = (W_UNITS / 2, -H_UNITS / 2, 400)
    cam.rotation_euler = (0, 0, 0)
    sc.camera = cam

    r = sc.render
    r.engine = "CYCLES"
    r.resolution_x = int(W_UNITS * PPU * opts["scale"])
    r.resolution_y = int(H_UNITS * PPU * opts["scale"])
    r.resolution_percentage = 100
    r.use_persistent_data = True
    r.image_settings.file_format = "PNG"
    r.image_settings.color_mode = "RGB"
    r.image_settings.color_depth = "8"
    r.film_transparent = False
    cy = sc.cycles
    cy.device = "CPU"
    cy.samples = opts["samples"]
    cy.use_adaptive_sampling = True
    cy.adaptive_threshold = 0.004
    cy.adaptive_min_samples = max(16, opts["samples"] // 4)
    cy.use_denoising = False
    cy.seed = 7
    cy.use_animated_seed = False
    cy.max_bounces = 6
    cy.diffuse_bounces = 3
    cy.glossy_bounces = 3
    cy.transmission_bounces = 0
    cy.transparent_max_bounces = 2
    cy.caustics_reflective = False
    cy.caustics_refractive = False
    cy.sample_clamp_indirect = 3.0
    cy.filter_width = 1.5
    sc.view_settings.view_transform = "Filmic"
    try:
        sc.view_settings.look = "Medium High Contrast"
    except TypeError:
        sc.view_settings.look = "Filmic - Medium High Contrast"
    sc.view_settings.exposure = 0.0
    return knobs, plunger


# ----------------------------------------------------------------- rendering
def set_border(rect, scale):
    r = bpy.context.scene.render
    if rect is None:
        r.use_border = False
        r.use_crop_to_border = False
        return
    u, v, w, h = rect
    fw, fh = W_UNITS * PPU * scale, H_UNITS * PPU * scale
    x0, x1 = u * PPU * scale, (u + w) * PPU * scale
    y0, y1 = v * PPU * scale, (v + h) * PPU * scale
    r.use_border = True
    r.use_crop_to_border = True
    r.border_min_x, r.border_max_x = x0 / fw, x1 / fw
    r.border_min_y, r.border_max_y = 1 - y1 / fh, 1 - y0 / fh


def render_to(path, rect, scale):
    set_border(rect, scale)
    bpy.context.scene.render.filepath = path
    t = time.time()
    bpy.ops.render.render(write_still=True)
    print(f"RENDERED {os.path.basename(path)} in {time.time() - t:.1f} s", flush=True)


def main():
    opts = parse_args()
    os.makedirs(opts["out"], exist_ok=True)
    knobs, plunger = build_scene(opts)
    t0 = time.time()
    out, sc = opts["out"], opts["scale"]
    for k in knobs:
        set_knob(k, 64)
    set_switch(plunger, False)
    cyc = bpy.context.scene.cycles
    cyc.samples = opts["bg_samples"]
    if "bg" in opts["what"]:
        render_to(os.path.join(out, "bg.png"), None, sc)
    if "switch" in opts["what"]:
        render_to(os.path.join(out, "switch_up.png"), SWITCH_RECT, sc)
        set_switch(plunger, True)
        render_to(os.path.join(out, "switch_down.png"), SWITCH_RECT, sc)
        set_switch(plunger, False)
    cyc.samples = opts["samples"]
    cyc.adaptive_min_samples = max(16, opts["samples"] // 4)
    if "knobs" in opts["what"]:
        for idx, k in enumerate(knobs):
            if idx not in opts["knobs"]:
                continue
            for f in opts["frames"]:
                set_knob(k, f)
                render_to(os.path.join(out, f"knob{idx}_{f:03d}.png"), KNOB_SUBRECTS[idx], sc)
            set_knob(k, 64)
    print(f"ALL DONE in {time.time() - t0:.1f} s", flush=True)


main()

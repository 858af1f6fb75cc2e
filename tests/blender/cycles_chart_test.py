# nivra against Cycles: a small material chart (grey and metal spheres at two
# roughnesses on a grey plane, a sun lamp, a test-made HDR sky with a sun of
# its own, the Filmic view) rendered by Cycles on the CPU and by nivra from
# the add-on's export, compared per object by CIEDE2000 with masks from
# Cycles' object-index pass, with and without the lamp and the sky's sun, and
# under the lamp alone over a black sky, in both views. The test prints the
# table; it fails when a render or a step of the comparison fails, or when a
# region reads beyond the limits below.
import glob
import json
import math
import os
import struct
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402

W, H_PX = 320, 180
SAMPLES = 48
# Mean CIEDE2000 each region must stay within (what the lighting must show:
# 5 on dielectrics, 10 on metals of roughness 0.3 and above, 8 on the ground).
# They are printed beside the figures measured and checked in every setup;
# NIVRA_CHART_ENFORCE=0 only prints them (while trying out a change).
LIMITS = {"ground": 8.0, "grey r0.3": 5.0, "grey r0.7": 5.0, "metal r0.3": 10.0, "metal r0.7": 10.0}
ENFORCE = os.environ.get("NIVRA_CHART_ENFORCE", "1") != "0"
# NIVRA_CHART_STILL=FILE.png writes the first setup side by side (nivra | Cycles).
STILL = os.environ.get("NIVRA_CHART_STILL", "")
# A regression bound that holds today: a region far beyond it means a render broke.
SANITY = 40.0


def write_sky(path, with_sun, w=256, h=128):
    """A sky (blue above, paler at the horizon, a dark ground), with a small
    sun of radiance 4000 about 2.5 degrees wide, 40 degrees up; black all
    over when `with_sun` is None."""
    sun_az, sun_el = math.radians(60), math.radians(40)
    sd = (math.cos(sun_el) * math.cos(sun_az), math.cos(sun_el) * math.sin(sun_az), math.sin(sun_el))
    rows = []
    for y in range(h):
        theta = (y + 0.5) / h * math.pi
        for x in range(w):
            # The player's and Blender's layout: u = 0.5 - azimuth / 2 pi.
            phi = (0.5 - (x + 0.5) / w) * 2 * math.pi
            d = (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))
            up = d[2]
            if up > 0:
                c = (0.25 + 0.35 * (1 - up), 0.45 + 0.25 * (1 - up), 0.9)
            else:
                c = (0.12, 0.1, 0.08)
            if with_sun and sum(a * b for a, b in zip(d, sd)) > math.cos(math.radians(1.25)):
                c = (4000.0, 3600.0, 3000.0)
            if with_sun is None:
                rows.append(b"\0\0\0\0")
                continue
            m = max(c)
            exp = math.frexp(m)[1]
            scale = 256.0 / math.ldexp(1.0, exp)
            rows.append(struct.pack("BBBB", *[min(255, int(v * scale)) for v in c], exp + 128))
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (h, w))
        f.write(b"".join(rows))


def material(name, color, metallic, roughness):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    p = mat.node_tree.nodes["Principled BSDF"]
    p.inputs["Base Color"].default_value = (*color, 1.0)
    p.inputs["Metallic"].default_value = metallic
    p.inputs["Roughness"].default_value = roughness
    return mat


def build(tmp):
    scene = bpy.context.scene
    for obj in list(scene.objects):
        bpy.data.objects.remove(obj)
    scene.frame_start, scene.frame_end = 1, 2
    scene.render.fps = 24
    scene.render.resolution_x, scene.render.resolution_y = W, H_PX
    scene.render.resolution_percentage = 100
    bpy.ops.mesh.primitive_plane_add(size=16.0, location=(0, 0, 0))
    plane = bpy.context.active_object
    plane.name = "Ground"
    plane.data.materials.append(material("Ground", (0.5, 0.5, 0.5), 0.0, 0.6))
    plane.pass_index = 1
    regions = {1: "ground"}
    spheres = [("grey r0.3", (0.6, 0.6, 0.6), 0.0, 0.3), ("grey r0.7", (0.6, 0.6, 0.6), 0.0, 0.7),
               ("metal r0.3", (0.95, 0.75, 0.35), 1.0, 0.3), ("metal r0.7", (0.95, 0.75, 0.35), 1.0, 0.7)]
    for i, (name, color, metal, rough) in enumerate(spheres):
        bpy.ops.mesh.primitive_uv_sphere_add(segments=48, ring_count=24, radius=0.5,
                                             location=(-1.8 + 1.2 * i, 0, 0.5))
        s = bpy.context.active_object
        s.name = "Sphere%d" % i
        bpy.ops.object.shade_smooth()
        s.data.materials.append(material(name, color, metal, rough))
        s.pass_index = 2 + i
        regions[2 + i] = name
    cam = bpy.data.objects.new("Cam", bpy.data.cameras.new("Cam"))
    scene.collection.objects.link(cam)
    cam.location = (0.0, -6.0, 2.2)
    cam.rotation_euler = (math.radians(75), 0, 0)
    cam.data.lens = 40.0
    scene.camera = cam
    world = bpy.data.worlds.new("Sky")
    world.use_nodes = True
    world.node_tree.nodes.new("ShaderNodeTexEnvironment")
    scene.world = world
    return scene, regions


def set_up(scene, tmp, lamp, sky_sun, view):
    """One lighting setup: the sun lamp or none, the sky with its sun or
    without, and the view transform."""
    old = scene.objects.get("Sun")
    if old is not None:
        bpy.data.objects.remove(old)
    if lamp:
        sun = bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", 'SUN'))
        scene.collection.objects.link(sun)
        sun.rotation_euler = (math.radians(45), math.radians(10), math.radians(-30))
        sun.data.energy = 3.0
    sky = os.path.join(tmp, {True: "sky_sun.hdr", False: "sky.hdr", None: "black.hdr"}[sky_sun])
    if not os.path.isfile(sky):
        write_sky(sky, sky_sun)
    tree = scene.world.node_tree
    env = next(n for n in tree.nodes if n.type == 'TEX_ENVIRONMENT')
    env.image = bpy.data.images.load(sky, check_existing=True)
    tree.links.new(env.outputs["Color"], tree.nodes["Background"].inputs["Color"])
    scene.view_settings.view_transform = view
    scene.view_settings.look = "None"


def render_cycles(scene, tmp):
    scene.render.engine = 'CYCLES'
    scene.cycles.device = 'CPU'
    scene.cycles.samples = SAMPLES
    scene.cycles.use_denoising = False
    scene.cycles.max_bounces = 6
    scene.render.film_transparent = False
    scene.view_layers[0].use_pass_object_index = True
    scene.use_nodes = True
    tree = scene.node_tree
    for n in list(tree.nodes):
        tree.nodes.remove(n)
    rl = tree.nodes.new("CompositorNodeRLayers")
    comp = tree.nodes.new("CompositorNodeComposite")
    tree.links.new(rl.outputs["Image"], comp.inputs["Image"])
    out = tree.nodes.new("CompositorNodeOutputFile")
    out.base_path = tmp
    out.format.file_format = 'OPEN_EXR'
    out.format.color_depth = '32'
    out.file_slots[0].path = "index"
    tree.links.new(rl.outputs["IndexOB"], out.inputs[0])
    scene.render.image_settings.file_format = 'PNG'
    scene.render.image_settings.color_mode = 'RGB'
    scene.render.image_settings.color_depth = '8'
    scene.render.filepath = os.path.join(tmp, "cycles.png")
    scene.frame_set(1)
    for old in glob.glob(os.path.join(tmp, "index*.exr")):
        os.unlink(old)
    bpy.ops.render.render(write_still=True)
    exr = glob.glob(os.path.join(tmp, "index*.exr"))[0]
    img = bpy.data.images.load(exr)
    px = list(img.pixels)
    bpy.data.images.remove(img)
    mask = bytearray(W * H_PX)
    for y in range(H_PX):
        for x in range(W):
            v = px[((H_PX - 1 - y) * W + x) * 4]  # Blender's rows start at the bottom
            mask[y * W + x] = int(round(v)) if 0 <= v < 256 else 0
    path = os.path.join(tmp, "mask.raw")
    with open(path, "wb") as f:
        f.write(bytes(mask))
    return os.path.join(tmp, "cycles.png"), path


def side_by_side(left, right, path):
    a, b = bpy.data.images.load(left), bpy.data.images.load(right)
    pa, pb = list(a.pixels), list(b.pixels)
    out = bpy.data.images.new("side_by_side", 2 * W, H_PX, alpha=False)
    px = []
    for y in range(H_PX):
        row = slice(y * W * 4, (y + 1) * W * 4)
        px.extend(pa[row])
        px.extend(pb[row])
    out.pixels = px
    out.filepath_raw = path
    out.file_format = 'PNG'
    out.save()


SETUPS = [("sky + sun + lamp", True, True, "Filmic"), ("sky + sun", False, True, "Filmic"),
          ("sky only", False, False, "Filmic"), ("sky + sun + lamp", True, True, "Standard"),
          ("sky + sun", False, True, "Standard"), ("sky only", False, False, "Standard"),
          ("lamp, black sky", True, None, "Filmic"), ("lamp, black sky", True, None, "Standard")]


if "--reduced" in sys.argv:
    SETUPS = SETUPS[:2]


def compare(c, tmp, scene, regions, tag):
    demo = os.path.join(tmp, "chart.demo")
    bpy.ops.wm.save_mainfile()
    result = bpy.ops.export_scene.nivra_demo(filepath=demo)
    c.check(result == {'FINISHED'}, "%s: export finished" % tag)
    cycles_png, mask = render_cycles(scene, tmp)
    nivra_png = os.path.join(tmp, "nivra.png")
    status, out, err = H.run([H.tool("nivra_devrel"), "--res", "%dx%d" % (W, H_PX), "-w", "--frame", "1",
                              "--screenshot", nivra_png, demo])
    c.check(status == 0 and os.path.isfile(nivra_png), "%s: nivra's screenshot (%s)" % (tag, err.strip()[-300:]))
    status, out, err = H.run([os.path.join(H.ARGS.build, "tests", "blender", "nivra_chart_diff"), nivra_png,
                              cycles_png, mask, str(W), str(H_PX)])
    c.check(status == 0, "%s: the comparison ran (%s)" % (tag, err.strip()))
    if STILL and status == 0 and not os.path.exists(STILL):
        side_by_side(nivra_png, cycles_png, STILL)
    if H.ARGS.keep:
        for name in ("cycles", "nivra"):
            os.replace(os.path.join(tmp, name + ".png"),
                       os.path.join(tmp, "%s_%s.png" % (name, tag.replace(" ", "").replace("+", "_"))))
    return json.loads(out) if status == 0 else {}


def body(c):
    tmp = H.temp_dir("cycles")
    H.install_addon(os.path.join(tmp, "scripts"))
    scene, regions = build(tmp)
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, "chart.blend"))
    print("setup                      region       pixels  mean dE00  max dE00  nivra/cycles  limit")
    for name, lamp, sky_sun, view in SETUPS:
        set_up(scene, tmp, lamp, sky_sun, view)
        tag = "%s, %s" % (name, view)
        table = compare(c, tmp, scene, regions, tag)
        for index, region in sorted(regions.items()):
            r = table.get(str(index))
            if not c.check(r is not None and r["count"] > 50, "%s: %s is in the picture" % (tag, region)):
                continue
            ratio = r["nivra"] / max(r["cycles"], 1e-6)
            print("%-26s %-12s %6d %10.2f %9.2f %13.2f %6.1f" % (tag, region, r["count"], r["mean"], r["max"], ratio,
                                                               LIMITS[region]))
            c.check(r["mean"] <= SANITY, "%s: %s mean dE00 %.1f beyond any working render" % (tag, region, r["mean"]))
            if ENFORCE:
                c.check(r["mean"] <= LIMITS[region],
                        "%s: %s mean dE00 %.2f above %.1f" % (tag, region, r["mean"], LIMITS[region]))
    if H.ARGS.keep:
        print("renders in", tmp)


H.main(body)

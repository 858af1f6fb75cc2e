# The world and the colour management of a scene reach the demo: the
# Background strength (keyed) as both environment strengths, a Mapping node's
# turn about Z baked into the map, the view transform with its look,
# exposure and gamma, and the sun's opt-in to direct light; and a turned sky
# shows in the player as Cycles shows it.
import json
import math
import os
import struct
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402


def scene_scalars(demo, frame):
    status, out, err = H.run([H.tool("nivra-inspect"), demo, "--at", str(frame)])
    if status != 0:
        raise RuntimeError("nivra-inspect --at failed: %s" % err)
    found = {}
    for line in out.splitlines():
        if line.startswith('scene scalar "'):
            name = line.split('"')[1]
            found[name] = float(line.split()[-1])
    return found


def write_azimuth_sky(path, w=128, h=64):
    """A sky whose colour turns with the azimuth (and a darker ground), so
    that a turn of the map shows in every column."""
    rows = []
    for y in range(h):
        for x in range(w):
            phi = (0.5 - (x + 0.5) / w) * 2 * math.pi
            k = 1.0 if y < h // 2 else 0.4
            c = [k * (0.5 + 0.4 * math.cos(phi)), k * (0.5 + 0.4 * math.sin(phi)), k * 0.35]
            exp = math.frexp(max(c))[1]
            scale = 256.0 / math.ldexp(1.0, exp)
            rows.append(struct.pack("BBBB", *[min(255, int(v * scale)) for v in c], exp + 128))
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (h, w))
        f.write(b"".join(rows))


def turned_sky_against_cycles(c, tmp):
    """The map turned on export shows what Blender's Mapping node shows:
    the background of Cycles and of the player, looking along the horizon,
    compared pixel by pixel."""
    w, h = 160, 90
    scene = bpy.data.scenes.new("Turned")
    bpy.context.window.scene = scene
    blend_scene.setup_scene(scene, 1, 2)
    scene.render.resolution_x, scene.render.resolution_y = w, h
    cam = blend_scene.camera(scene, "Cam", (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), lens=18.0)
    scene.camera = cam
    sky = os.path.join(tmp, "azimuth.hdr")
    write_azimuth_sky(sky)
    world = bpy.data.worlds.new("Turned")
    world.use_nodes = True
    nodes, links = world.node_tree.nodes, world.node_tree.links
    env = nodes.new("ShaderNodeTexEnvironment")
    env.image = bpy.data.images.load(sky)
    mapping = nodes.new("ShaderNodeMapping")
    links.new(nodes.new("ShaderNodeTexCoord").outputs["Generated"], mapping.inputs["Vector"])
    links.new(mapping.outputs["Vector"], env.inputs["Vector"])
    links.new(env.outputs["Color"], nodes["Background"].inputs["Color"])
    mapping.inputs["Rotation"].default_value = (0.0, 0.0, math.radians(100))
    scene.world = world
    scene.view_settings.view_transform = "Standard"
    scene.render.engine = 'CYCLES'
    scene.cycles.device = 'CPU'
    scene.cycles.samples = 4
    scene.cycles.use_denoising = False
    scene.render.image_settings.file_format = 'PNG'
    scene.render.image_settings.color_mode = 'RGB'
    scene.render.filepath = os.path.join(tmp, "turned_cycles.png")
    bpy.ops.render.render(write_still=True, scene=scene.name)
    demo = os.path.join(tmp, "turned.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}, "the turned sky exports")
    ours = os.path.join(tmp, "turned_nivra.png")
    status, out, err = H.run([H.tool("nivra_devrel"), "--res", "%dx%d" % (w, h), "-w", "--frame", "1",
                              "--screenshot", ours, demo])
    c.check(status == 0, "nivra's screenshot of the turned sky (%s)" % err.strip()[-200:])
    mask = os.path.join(tmp, "all.raw")
    with open(mask, "wb") as f:
        f.write(b"\x01" * (w * h))
    status, out, err = H.run([os.path.join(H.ARGS.build, "tests", "blender", "nivra_chart_diff"), ours,
                              scene.render.filepath, mask, str(w), str(h)])
    if c.check(status == 0, "the turned skies compare (%s)" % err.strip()):
        r = json.loads(out)["1"]
        print("turned sky: mean dE00 %.2f, max %.2f" % (r["mean"], r["max"]))
        c.check(r["mean"] <= 2.0, "the turned sky matches Cycles': mean dE00 %.2f" % r["mean"])


def body(c):
    tmp = H.temp_dir("world")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    hdr = os.path.join(tmp, "sky.hdr")
    blend_scene.write_hdr(hdr)
    scene = bpy.context.scene
    for obj in list(scene.objects):
        bpy.data.objects.remove(obj)
    blend_scene.setup_scene(scene, 1, 11)
    blend_scene.camera(scene, "Cam", (0.0, -6.0, 2.0), (0, 0, 0))
    scene.camera = scene.objects["Cam"]
    blend_scene.link(scene, bpy.data.objects.new("Box", blend_scene.box_mesh("BoxMesh", 1.0, 1.0, [0.0, 1.0])))
    sun = blend_scene.link(scene, bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", 'SUN')))
    sun.data.energy = 4.0

    world = bpy.data.worlds.new("Sky")
    world.use_nodes = True
    nodes, links = world.node_tree.nodes, world.node_tree.links
    env = nodes.new("ShaderNodeTexEnvironment")
    env.image = bpy.data.images.load(hdr)
    mapping = nodes.new("ShaderNodeMapping")
    coords = nodes.new("ShaderNodeTexCoord")
    links.new(coords.outputs["Generated"], mapping.inputs["Vector"])
    links.new(mapping.outputs["Vector"], env.inputs["Vector"])
    links.new(env.outputs["Color"], nodes["Background"].inputs["Color"])
    mapping.inputs["Rotation"].default_value = (0.0, 0.0, math.radians(90))
    strength = nodes["Background"].inputs["Strength"]
    strength.default_value = 0.5
    strength.keyframe_insert("default_value", frame=1)
    strength.default_value = 2.5
    strength.keyframe_insert("default_value", frame=11)
    scene.world = world
    vs = scene.view_settings
    vs.view_transform = "Filmic"
    vs.look = "Medium High Contrast"
    vs.exposure = 0.75
    vs.gamma = 1.1

    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, "world.blend"))
    demo = os.path.join(tmp, "world.demo")
    result = bpy.ops.export_scene.nivra_demo(filepath=demo)
    r = addon.last_result
    c.check(result == {'FINISHED'}, "export finished (%s)" % r.error)
    first, last = scene_scalars(demo, 1), scene_scalars(demo, 11)
    mid = scene_scalars(demo, 6)
    for name in ("env_light_strength", "env_bg_strength"):
        c.near(first.get(name, -1), 0.5, 1e-4, name + " at frame 1")
        c.near(last.get(name, -1), 2.5, 1e-4, name + " at frame 11")
        c.near(mid.get(name, -1), strength.id_data.animation_data.action.fcurves[0].evaluate(6), 1e-4,
               name + " at frame 6 follows Blender's curve")
    c.near(first.get("view_transform", -1), 2, 0, "Filmic")
    c.near(first.get("view_look", -1), 3, 0, "Medium High Contrast")
    c.near(first.get("view_exposure", -1), 0.75, 1e-6, "exposure")
    c.near(first.get("view_gamma", -1), 1.1, 1e-6, "gamma")
    c.near(first.get("sun_light", -1), 1, 0, "the sun lights the scene")
    # The turned map is a map of its own: the note of an animated turn is absent.
    c.check(not any("Mapping" in n for n in r.notes), "no Mapping note for a still turn: %s" % r.notes)

    # Keying the turn gets a note; Standard keeps no look.
    mapping.inputs["Rotation"].keyframe_insert("default_value", index=2, frame=1)
    vs.view_transform = "Standard"
    vs.look = "None"
    result = bpy.ops.export_scene.nivra_demo(filepath=demo)
    r = addon.last_result
    c.check(result == {'FINISHED'}, "second export finished (%s)" % r.error)
    c.check(any("Mapping rotation is animated" in n for n in r.notes), "an animated turn is noted: %s" % r.notes)
    c.near(scene_scalars(demo, 1).get("view_transform", -1), 1, 0, "Standard")

    turned_sky_against_cycles(c, tmp)


H.main(body)

# The test .blend exported through the installed add-on: the demo's values at
# several frames against Blender's own evaluation, and its strips, cuts, frame
# rate, environment and music.
import math
import os
import struct
import sys

import bpy
import mathutils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402

# Tolerances: keys are sampled on whole frames in single precision, so the
# values at whole frames differ from Blender's only by rounding.
MATRIX_TOL = 1e-4   # matrix elements (scene about 10 units across)
FOV_TOL = 1e-4      # radians
DIR_TOL = 1e-5      # unit vectors
VERTEX_TOL = 1e-3   # world units

# Skinned vertices travel in the compact vertex-animation encoding, which
# the importer keeps within 0.25% of the mesh's animated size.
SKINNED_REL_TOL = 0.0025

GLOBAL_FRAMES = [5, 29, 30, 45, 58, 70, 90]

# Blender's glTF exporter writes mesh vertices Y-up and the importer keeps
# them so, turning only the world: a draw's model matrix is the object's world
# matrix times this quarter turn about X ((x, y, z) -> (x, -z, y)).
MESH_Y_UP = ((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1))


def ogg_seconds(path):
    """Length of an Ogg Vorbis file: the last page's granule position over the rate."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(b"\x01vorbis")
    rate = struct.unpack_from("<I", data, at + 12)[0]
    last = data.rindex(b"OggS")
    granule = struct.unpack_from("<q", data, last + 6)[0]
    return granule / rate


def blender_state(scene, local):
    bpy.context.window.scene = scene
    scene.frame_set(int(local))
    return bpy.context.evaluated_depsgraph_get()


def world_vertices(obj, dg):
    ev = obj.evaluated_get(dg)
    mesh = ev.to_mesh()
    out = [tuple(ev.matrix_world @ v.co) for v in mesh.vertices]
    ev.to_mesh_clear()
    return out


def body(c):
    tmp = H.temp_dir("export")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    blend_scene.build(tmp)
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, "show.blend"))
    out = os.path.join(tmp, "out")
    os.makedirs(out)
    demo = os.path.join(out, "show.demo")
    result = bpy.ops.export_scene.nivra_demo(filepath=demo)
    r = addon.last_result
    c.check(result == {'FINISHED'}, "export finished (%s)" % r.error)
    c.check(addon._menu in bpy.types.TOPBAR_MT_file_export._dyn_ui_initialize(), "File > Export lists the demo")
    c.check(hasattr(bpy.types, "RENDER_PT_nivra"), "the panel is registered")
    c.check(any(l.startswith("nivra-import: wrote '") for l in r.lines), "the importer's lines reach the report")
    print("export took %.2f s" % r.seconds)
    spot_notes = [n for n in r.notes if "Spot" in n]
    c.check(len(spot_notes) == 1 and len(r.notes) == len(set(r.notes)),
            "the spot light's dropped cone is listed once: %s" % r.notes)
    # Only the demo, its music and the player's reload request beside it: no
    # temporary file left behind.
    c.check(sorted(os.listdir(out)) == ["nivra_reload.txt", "show.demo", "show.ogg"],
            "files beside the demo: %s" % os.listdir(out))
    c.check(bpy.context.scene.nivra.demo_path == "//out/show.demo",
            "the panel remembers the demo path, relative to the .blend: %s" % bpy.context.scene.nivra.demo_path)
    c.check(r.work_dir and not os.path.exists(r.work_dir), "the private temporary directory is gone")

    # The music: the sequencer's sound over the timeline's range, Ogg Vorbis.
    with open(os.path.join(out, "show.ogg"), "rb") as f:
        head = f.read(64)
    c.check(head.startswith(b"OggS") and b"\x01vorbis" in head, "the music is Ogg Vorbis")
    c.near(ogg_seconds(os.path.join(out, "show.ogg")), 95 / 24.0, 0.1, "music length (s)")

    j = H.inspect_json(demo)
    c.check(j["ok"], "the demo reads back")
    c.near(j["fps"], 24.0, 1e-6, "fps")
    c.check((j["frame_start"], j["frame_end"]) == (1, 95), "demo range %s-%s" % (j["frame_start"], j["frame_end"]))
    strips = [(s["scene"], s["channel"], s["gstart"], s["gend"], s["sstart"]) for s in j["strips"]]
    # StripB starts at 50 with five frames trimmed: it shows Beta's frame 15 at 55.
    c.check(strips == [(0, 1, 1, 61, 1), (1, 2, 55, 91, 15)], "strips %s" % strips)
    names = [s["name"] for s in j["scenes"]]
    c.check(names == ["Alpha", "Beta"], "scenes %s" % names)
    cuts = [(k["frame"], k["name"]) for k in j["scenes"][0]["camera"]["cuts"]]
    c.check(cuts == [(1, "CamA"), (30, "CamB")], "Alpha's cuts %s" % cuts)
    c.check((j["scenes"][0]["frame_start"], j["scenes"][0]["frame_end"]) == (1, 60), "Alpha keeps its range")
    c.check((j["scenes"][1]["frame_start"], j["scenes"][1]["frame_end"]) == (10, 50), "Beta keeps its range")
    c.check(j["counts"]["envs"] == 1, "one environment map (Alpha's world)")
    c.check(j["scenes"][0]["environment"]["light_env"] == 0, "Alpha lights with its world's .hdr")

    scenes = [bpy.data.scenes["Alpha"], bpy.data.scenes["Beta"]]
    suns = {0: "Sun", 1: "Sun2"}
    for si, name in suns.items():
        blender_state(scenes[si], scenes[si].frame_start)
        sun = scenes[si].objects[name]
        want = (sun.matrix_world.to_3x3() @ mathutils.Vector((0, 0, -1))).normalized()
        got = j["scenes"][si]["environment"]["sun_dir"]
        c.check(H.max_diff(got, want) <= DIR_TOL, "scene %d sun direction %s, Blender %s" % (si, got, tuple(want)))

    movers = {0: ["Mover", "Blob"], 1: ["Spinner"]}
    for g in GLOBAL_FRAMES:
        at = H.inspect_at(demo, g)
        si, local = at["scene"], at["local"]
        want_scene = 1 if 55 <= g < 91 else 0
        c.check(si == want_scene, "frame %d shows scene %d (want %d)" % (g, si, want_scene))
        sc = scenes[si]
        dg = blender_state(sc, local)
        cam = sc.camera.evaluated_get(dg)
        view = H.column_major(cam.matrix_world.inverted())
        c.check(H.max_diff(at["camera"], view) <= MATRIX_TOL,
                "frame %d: view matrix of %s differs by %.3g" % (g, sc.camera.name, H.max_diff(at["camera"], view)))
        proj = cam.calc_matrix_camera(dg, x=blend_scene.WIDTH, y=blend_scene.HEIGHT)
        c.near(at["fov"], 2.0 * math.atan(1.0 / proj[1][1]), FOV_TOL, "frame %d: vertical field of view" % g)
        for name in movers[si]:
            obj = sc.objects[name].evaluated_get(dg)
            want = H.column_major(obj.matrix_world @ mathutils.Matrix(MESH_Y_UP))
            best = min(H.max_diff(d, want) for d in at["draws"])
            c.check(best <= MATRIX_TOL, "frame %d: no draw has %s's matrix (nearest off by %.3g)" % (g, name, best))
        if si == 0:
            lamp = sc.objects["Lamp"].matrix_world.translation
            c.check(H.max_diff(at["lights"][0], lamp) <= MATRIX_TOL, "frame %d: point light at %s" % (g, at["lights"][0]))
            draws = H.probe(demo, si, local)
            blob = [d for d in draws if d["geom_keys"] > 1]
            arm = [d for d in draws if d["vat"]]
            c.check(len(blob) == 1 and len(arm) == 1, "one shape-keyed and one skinned draw")
            if blob:
                dist = H.set_distance(blob[0]["vertices"], world_vertices(sc.objects["Blob"], dg))
                c.check(dist <= VERTEX_TOL, "frame %d: shape-keyed vertices off by %.3g" % (g, dist))
            if arm:
                want = world_vertices(sc.objects["Arm"], dg)
                size = max(max(v[k] for v in want) - min(v[k] for v in want) for k in range(3))
                dist = H.set_distance(arm[0]["vertices"], want)
                c.check(dist <= max(VERTEX_TOL, SKINNED_REL_TOL * size),
                        "frame %d: skinned vertices off by %.3g (size %.3g)" % (g, dist, size))
    # The lens is animated: Alpha's camera has a field-of-view key per frame.
    c.check(len(j["scenes"][0]["camera"]["fov_keys"]) > 2, "Alpha's animated lens becomes field-of-view keys")

    # Export on save: saving the .blend writes the demo again.
    main = bpy.data.scenes["Main"]
    bpy.context.window.scene = main
    os.unlink(demo)
    main.nivra.export_on_save = True
    bpy.ops.wm.save_mainfile()
    c.check(os.path.isfile(demo), "saving the .blend exports the demo")
    c.check(sorted(os.listdir(out)) == ["nivra_reload.txt", "show.demo", "show.ogg"],
            "files after the save: %s" % os.listdir(out))


H.main(body)

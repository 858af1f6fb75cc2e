# Exports that cannot work (no importer, no folder, a failing importer, a
# frame rate the demo cannot play): each gives one clear message in Blender's
# report and leaves no file (and an earlier demo untouched). Scenes without a
# camera export with a note. And the empty sequencer's rule: the active scene
# alone over its frame range.
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402


def export(addon, path):
    """Runs the export as the panel does; returns (result, reports)."""
    reports = []
    result = addon.run_export(bpy.context, path, lambda kind, text: reports.append((next(iter(kind)), text)))
    return result, reports


def listing(folder):
    """The folder's entries; in /proc without those of processes, which come and go."""
    if not os.path.isdir(folder):
        return None
    return sorted(n for n in os.listdir(folder) if not (folder == "/proc" and n.isdigit()))


def expect_error(c, addon, path, words, what):
    folder = os.path.dirname(path)
    before = listing(folder)
    # A script sees an operator's error report as an exception carrying it.
    try:
        op = bpy.ops.export_scene.nivra_demo(filepath=path)
        message = ""
    except RuntimeError as e:
        op, message = {'CANCELLED'}, str(e)
    c.check(op == {'CANCELLED'} and all(w in message for w in words),
            "%s: the operator reports the error (%s)" % (what, message))
    result, reports = export(addon, path)
    errors = [t for k, t in reports if k == 'ERROR']
    c.check(len(reports) == 1 and len(errors) == 1, "%s: one message, got %s" % (what, reports))
    c.check(all(w in result.error for w in words), "%s: message '%s' names %s" % (what, result.error, words))
    after = listing(folder)
    c.check(before == after, "%s: the folder is unchanged (%s -> %s)" % (what, before, after))


def body(c):
    tmp = H.temp_dir("bad")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    blend_scene.build(tmp)
    out = os.path.join(tmp, "out")
    os.makedirs(out)
    demo = os.path.join(out, "show.demo")
    prefs = bpy.context.preferences.addons["nivra_export"].preferences

    # Importer not found: nothing in the preferences, beside the add-on or on PATH.
    prefs.importer_path = ""
    path_env = os.environ.get("PATH", "")
    os.environ["PATH"] = "/usr/bin:/bin"
    expect_error(c, addon, demo, ["nivra-import not found", "preferences", "PATH"], "importer not found")
    os.environ["PATH"] = path_env
    prefs.importer_path = os.path.join(tmp, "no-such-importer")
    expect_error(c, addon, demo, ["no-such-importer", "not an executable"], "importer path wrong")
    prefs.importer_path = H.tool("nivra-import")

    # A path relative to a .blend that was never saved has no folder.
    expect_error(c, addon, "//show.demo", ["relative to the .blend", "save the .blend first"], "unsaved .blend")

    # A folder that cannot be written (as root, where modes do not stop
    # writing, a folder no one can create files in).
    if os.geteuid() != 0:
        locked = os.path.join(tmp, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o500)
        expect_error(c, addon, os.path.join(locked, "show.demo"), ["cannot write in folder", locked], "unwritable folder")
        os.chmod(locked, 0o700)
    else:
        expect_error(c, addon, "/proc/show.demo", ["cannot write in folder", "/proc"], "unwritable folder")

    # A good export first: a failed one must leave it as it was.
    result, reports = export(addon, demo)
    c.check(result.ok, "the test scene exports (%s)" % result.error)
    with open(demo, "rb") as f:
        good = f.read()

    # An importer that fails: its error line is the message.
    failing = os.path.join(tmp, "failing-import")
    with open(failing, "w") as f:
        f.write("#!/bin/sh\necho 'nivra-import: note: something dropped'\n"
                "echo 'nivra-import: scene.glb: node 7: broken' >&2\nexit 1\n")
    os.chmod(failing, 0o755)
    prefs.importer_path = failing
    expect_error(c, addon, demo, ["node 7: broken"], "failing importer")
    with open(demo, "rb") as f:
        c.check(f.read() == good, "the earlier demo is untouched")
    prefs.importer_path = H.tool("nivra-import")

    # A frame rate the demo cannot play names Blender's setting, not a file of the export.
    main = bpy.context.scene
    for fps, base in ((12000, 1.0), (1, 10.0)):
        main.render.fps, main.render.fps_base = fps, base
        expect_error(c, addon, demo, ["scene 'Main'", "Frame Rate", "1 to 1000 fps"], "%g fps" % (fps / base))
        with open(demo, "rb") as f:
            c.check(f.read() == good, "the earlier demo is untouched")
    main.render.fps, main.render.fps_base = 24, 1.0

    # A scene strip whose scene has no camera: framed by the importer, with a note.
    beta = bpy.data.scenes["Beta"]
    bpy.data.objects.remove(beta.objects["CamC"])
    result, reports = export(addon, demo)
    c.check(result.ok and any("'Beta' has no camera" in n for n in result.notes),
            "a scene strip's scene without camera exports with a note (%s, %s)" % (result.error, result.notes))

    # An empty sequencer with no active camera.
    lone = bpy.data.scenes.new("Lone")
    blend_scene.setup_scene(lone, 5, 40)
    box = blend_scene.link(lone, bpy.data.objects.new("Box", blend_scene.box_mesh("BoxMesh", 1, 1, [0, 1])))
    box.keyframe_insert("location", frame=5)
    box.location = (4.0, 2.0, 1.0)
    box.keyframe_insert("location", frame=40)
    # NTSC rate: Blender's glTF exporter ignores the base, the demo keeps it.
    lone.render.fps, lone.render.fps_base = 30, 1.001
    bpy.context.window.scene = lone
    result, reports = export(addon, os.path.join(out, "bare.demo"))
    c.check(result.ok and any("'Lone' has no camera" in n for n in result.notes),
            "the active scene without camera exports with a note (%s, %s)" % (result.error, result.notes))

    # With a camera the active scene is the demo, over its own range.
    blend_scene.camera(lone, "LoneCam", (0, -8, 2), (0, 0, 0))
    lone.camera = lone.objects["LoneCam"]
    lone_demo = os.path.join(out, "lone.demo")
    result, reports = export(addon, lone_demo)
    c.check(result.ok, "the lone scene exports (%s)" % result.error)
    c.check(not os.path.exists(os.path.join(out, "lone.ogg")), "no sound strip, no music")
    c.check(not os.path.exists(os.path.join(out, "bare.ogg")), "no sound strip, no music")
    j = H.inspect_json(lone_demo)
    strips = [(s["scene"], s["channel"], s["gstart"], s["gend"], s["sstart"]) for s in j["strips"]]
    c.check(strips == [(0, 1, 5, 41, 5)], "one strip over the scene's range: %s" % strips)
    c.check((j["frame_start"], j["frame_end"]) == (5, 40), "the demo's range is the scene's")
    c.check([s["name"] for s in j["scenes"]] == ["Lone"], "the one scene is the active one")
    c.check(abs(j["fps"] - 30 / 1.001) < 1e-4, "the frame rate is fps / fps_base: %s" % j["fps"])
    for frame in (5, 17, 30, 40):
        lone.frame_set(frame)
        at = H.inspect_at(lone_demo, frame)
        got = [at["draws"][0][12], at["draws"][0][13], at["draws"][0][14]]
        want = list(box.matrix_world.translation)
        c.check(H.max_diff(got, want) <= 1e-4, "frame %d: the box at %s, Blender %s" % (frame, got, want))


H.main(body)

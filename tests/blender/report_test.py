# What the artist reads after an export of three scenes (one without a
# camera, one light shared by all) beside strips the demo does not carry and
# a sound inside a meta strip: every note once, only Blender's own names, the
# demo named relative to the .blend, the demo path kept as written, and the
# same report in the info log when saving exports.
import os
import sys
import tempfile

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene as S  # noqa: E402


def build(tmp):
    main = bpy.context.scene
    main.name = "Main"
    for obj in list(main.objects):
        bpy.data.objects.remove(obj)
    S.setup_scene(main, 1, 60)
    spot = bpy.data.objects.new("Spot", bpy.data.lights.new("Spot", 'SPOT'))
    spot.location = (0, -3, 3)
    # Strong enough for the importer to take it for Blender's "Standard"
    # lighting mode, which the add-on's export is not.
    spot.data.energy = 10000.0
    scenes = []
    for name, has_camera in (("First", True), ("Bare", False), ("Third", True)):
        sc = bpy.data.scenes.new(name)
        S.setup_scene(sc, 1, 20)
        S.link(sc, bpy.data.objects.new("Box" + name, S.box_mesh("BoxMesh" + name, 1, 1, [0, 1])))
        sc.collection.objects.link(spot)
        if has_camera:
            sc.camera = S.camera(sc, "Cam" + name, (0, -8, 2), (0, 0, 0))
        scenes.append(sc)
    ed = main.sequence_editor_create()
    for i, sc in enumerate(scenes):
        ed.sequences.new_scene("Strip" + sc.name, sc, 1, 1 + 20 * i)
    # Strips the demo does not carry, each to be named once.
    red = ed.sequences.new_effect("Red", 'COLOR', 5, 1, frame_end=20)
    blue = ed.sequences.new_effect("Blue", 'COLOR', 6, 1, frame_end=20)
    ed.sequences.new_effect("Fade", 'CROSS', 7, 1, frame_end=20, seq1=red, seq2=blue)
    ed.sequences.new_effect("Slow", 'SPEED', 8, 1, frame_end=20, seq1=red)
    ed.sequences.new_effect("Title", 'TEXT', 9, 1, frame_end=20)
    # Sound inside a meta strip is music like any other.
    wav = os.path.join(tmp, "tone.wav")
    S.write_wav(wav, 2.0)
    meta = ed.sequences.new_meta("Music", 10, 1)
    meta.sequences.new_sound("Tone", wav, 1, 1)
    return main


def capture_stdout(fn):
    """Blender's own printing (its reports in the background) from fd 1."""
    sys.stdout.flush()
    with tempfile.TemporaryFile() as f:
        saved = os.dup(1)
        os.dup2(f.fileno(), 1)
        try:
            fn()
        finally:
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
        f.seek(0)
        return f.read().decode("utf-8", "replace")


def body(c):
    tmp = H.temp_dir("report")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    main = build(tmp)
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, "three.blend"))
    main.nivra.demo_path = "//three.demo"
    reports = []
    result = addon.run_export(bpy.context, main.nivra.demo_path,
                              lambda kind, text: reports.append((next(iter(kind)), text)))
    c.check(result.ok, "the three scenes export (%s)" % result.error)
    for kind, text in reports:
        print("report:", kind, text)
    texts = [t for _, t in reports]
    c.check(len(texts) == len(set(texts)), "no line twice: %s" % texts)
    for text in texts:
        c.check(tmp not in text and tempfile.gettempdir() + os.sep not in text and ".glb" not in text
                and "timeline.json" not in text and "out.demo" not in text, "no temporary path in '%s'" % text)
    c.check(reports and reports[-1][1].startswith("exported '//three.demo'"), "the last line names the demo")
    notes = [t for k, t in reports if k == 'WARNING']

    def once(words, what):
        n = sum(all(w in t for w in words) for t in notes)
        c.check(n == 1, "%s: %d notes of %s in %s" % (what, n, words, notes))
    once(["'Bare'", "no camera"], "the scene without a camera")
    once(["'Spot'", "cone"], "the spot light in three scenes")
    for name, kind in (("Red", "Color"), ("Blue", "Color"), ("Fade", "Cross"), ("Slow", "Speed"),
                       ("Title", "Text")):
        once(["%s strip '%s'" % (kind, name), "left out"], "the %s strip" % name)
    c.check(not any("'Music'" in t for t in notes), "the meta strip with sound is carried: %s" % notes)
    c.check(not any("Lighting Mode" in t for t in notes), "no lighting-mode guess for the add-on's own export")

    demo = os.path.join(tmp, "three.demo")
    j = H.inspect_json(demo)
    c.check([s["name"] for s in j["scenes"]] == ["First", "Bare", "Third"], "all three scenes are in the demo")
    at = H.inspect_at(demo, 30)
    c.check(at.get("scene") == 1 and len(at.get("camera", [])) == 16, "the bare scene plays with a camera: %s" % at)
    c.check(os.path.isfile(os.path.join(tmp, "three.ogg")), "the sound in the meta strip is the demo's music")
    c.check(main.nivra.demo_path == "//three.demo", "the demo path stays relative: %s" % main.nivra.demo_path)

    # A path chosen in the file browser (absolute) is kept relative, as Blender keeps paths.
    os.makedirs(os.path.join(tmp, "out"))
    chosen = os.path.join(tmp, "out", "other.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=chosen) == {'FINISHED'}, "export to a chosen path")
    c.check(main.nivra.demo_path == "//out/other.demo", "the chosen path is stored relative: %s"
            % main.nivra.demo_path)

    # Saving exports, and the report goes where operators report.
    main.nivra.export_on_save = True
    os.unlink(os.path.join(tmp, "out", "other.demo"))
    out = capture_stdout(bpy.ops.wm.save_mainfile)
    c.check(os.path.isfile(chosen), "saving exported the demo")
    c.check("Info: exported '//out/other.demo'" in out and "Warning: note: scene 'Bare'" in out,
            "export on save reports through Blender: %s" % out)

    # Blender's own glTF export, lights and cameras on, its Lighting Mode the default "Standard":
    # the importer names the option that gives Blender's strengths.
    bpy.context.window.scene = bpy.data.scenes["First"]
    glb = os.path.join(tmp, "default.glb")
    c.check(bpy.ops.export_scene.gltf(filepath=glb, use_active_scene=True, export_cameras=True, export_lights=True)
            == {'FINISHED'}, "Blender's glTF export")
    status, out, err = H.run([H.tool("nivra-import"), glb, "-o", os.path.join(tmp, "default.demo")])
    c.check(status == 0 and out.count('Lighting Mode "Unitless"') == 1 and "light 'Spot'" in out,
            "the importer names the lighting mode to choose: %s %s" % (out, err))


H.main(body)

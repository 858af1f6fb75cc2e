# "Check flashes" after an export: the development player checks every frame
# of the new demo, and Blender's report lists its verdict and any failing
# span. A still box passes; the same box jumping out of and into view every
# three frames (4 Hz at 24 fps, over most of the screen) fails with a span
# from the first jump to the last, each within a frame.
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene as S  # noqa: E402

FIRST, LAST = 1, 72
STROBE_FROM, STROBE_TO = 13, 61  # the box jumps away at 13, back at 16, ..., back at 58


def build(strobe):
    main = bpy.context.scene
    for obj in list(main.objects):
        bpy.data.objects.remove(obj)
    S.setup_scene(main, FIRST, LAST)
    box = S.link(main, bpy.data.objects.new("Box", S.box_mesh("BoxMesh", 3, 3, [-3, 3])))
    mat = bpy.data.materials.new("White")
    mat.diffuse_color = (1, 1, 1, 1)
    box.data.materials.append(mat)
    lamp = S.link(main, bpy.data.objects.new("Lamp", bpy.data.lights.new("Lamp", 'POINT')))
    lamp.location = (0, -6, 0)
    lamp.data.energy = 20000.0
    main.camera = S.camera(main, "Cam", (0, -7, 0), (0, 0, 0))
    if strobe:
        for f in range(FIRST, LAST + 1):
            inside = STROBE_FROM <= f < STROBE_TO
            box.location = (0, 0, 0) if not inside or ((f - STROBE_FROM) // 3) % 2 == 1 else (0, 0, 100)
            box.keyframe_insert("location", frame=f)
        for fc in box.animation_data.action.fcurves:
            for k in fc.keyframe_points:
                k.interpolation = 'CONSTANT'
    return main


def body(c):
    tmp = H.temp_dir("flash")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    prefs = bpy.context.preferences.addons["nivra_export"].preferences
    prefs.player_path = H.tool("nivra_devrel")
    for strobe in (False, True):
        bpy.ops.wm.read_factory_settings(use_empty=True)
        addon = H.install_addon(os.path.join(tmp, "scripts"))
        bpy.context.preferences.addons["nivra_export"].preferences.player_path = H.tool("nivra_devrel")
        main = build(strobe)
        name = "strobe" if strobe else "still"
        bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, name + ".blend"))
        main.nivra.check_flashes = True
        reports = []
        result = addon.run_export(bpy.context, "//%s.demo" % name,
                                  lambda kind, text: reports.append((next(iter(kind)), text)))
        c.check(result.ok, "%s: exported (%s)" % (name, result.error))
        for kind, text in reports:
            print("report:", kind, text)
        check = addon.last_check
        c.check(check is not None, "%s: the check ran" % name)
        if check is None:
            continue
        summary = [t for _, t in reports if " frames checked at 320x180: " in t]
        c.check(len(summary) == 1, "%s: one verdict in the report: %s" % (name, reports))
        c.check(os.path.isfile(os.path.join(tmp, name + ".flash.json")), "%s: the report beside the demo" % name)
        if not strobe:
            c.check(check.passed and check.spans == [], "the still box passes: %s" % check.spans)
            continue
        general = [s for s in check.spans if s["kind"] == "general"]
        c.check(not check.passed and len(general) == 1, "the strobe fails with one span: %s" % check.spans)
        warned = [t for k, t in reports if k == 'WARNING' and " general flash, " in t]
        c.check(len(warned) == 1, "the span is listed as a warning: %s" % reports)
        if general:
            # The demo keeps Blender's frame numbers.
            first, last = general[0]["first_frame"], general[0]["last_frame"]
            c.check(abs(first - STROBE_FROM) <= 1 and abs(last - 58) <= 1,
                    "the span covers the strobe: %s-%s" % (first, last))


H.main(body)

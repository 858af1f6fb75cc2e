# Blender's view transforms against the player's: the chart of linear values
# from 2^-10 to 2^+8 (a grey ramp and colours) saved by Blender through its
# own colour management (Standard, Filmic and its looks, with exposure and
# gamma) and drawn by the player's tonemap program with the same settings,
# compared by CIEDE2000: mean at most 1.0 and maximum at most 3.0 per case.
import array
import json
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402

LOOKS = ["None", "Very High Contrast", "High Contrast", "Medium High Contrast", "Medium Contrast",
         "Medium Low Contrast", "Low Contrast", "Very Low Contrast"]
CASES = ([("Filmic", look, 0.0, 1.0) for look in LOOKS] +
         [("Filmic", "Medium High Contrast", 1.5, 1.0), ("Filmic", "None", -2.0, 1.4),
          ("Standard", "None", 0.0, 1.0), ("Standard", "None", 1.0, 0.8)])


def probe():
    return os.path.join(H.ARGS.build, "tests", "blender", "nivra_view_probe")


def body(c):
    tmp = H.temp_dir("view")
    chart = os.path.join(tmp, "chart.f32")
    status, out, err = H.run([probe(), "--chart", chart])
    if not c.check(status == 0, "the chart is written (%s)" % err.strip()):
        return
    rgb = array.array("f")
    with open(chart, "rb") as f:
        rgb.frombytes(f.read())
    n = len(rgb) // 3
    img = bpy.data.images.new("chart", n, 1, alpha=False, float_buffer=True)
    img.colorspace_settings.name = "Linear"
    px = []
    for i in range(n):
        px.extend((rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0))
    img.pixels = px
    mask = os.path.join(tmp, "mask.raw")
    with open(mask, "wb") as f:
        f.write(b"\x01" * n)
    scene = bpy.context.scene
    settings = scene.render.image_settings
    settings.file_format = 'PNG'
    settings.color_mode = 'RGB'
    settings.color_depth = '8'
    scene.display_settings.display_device = "sRGB"
    print("view     look                  exposure gamma  mean dE00  max dE00")
    for view, look, exposure, gamma in CASES:
        vs = scene.view_settings
        vs.view_transform = view
        vs.look = look
        vs.exposure = exposure
        vs.gamma = gamma
        vs.use_curve_mapping = False
        theirs = os.path.join(tmp, "blender.png")
        img.save_render(theirs, scene=scene)
        ours = os.path.join(tmp, "nivra.png")
        status, out, err = H.run([probe(), chart, ours, "2" if view == "Filmic" else "1", str(LOOKS.index(look)),
                                  repr(exposure), repr(gamma)])
        if not c.check(status == 0, "%s %s: the player's tonemap ran (%s)" % (view, look, err.strip())):
            continue
        status, out, err = H.run([os.path.join(H.ARGS.build, "tests", "blender", "nivra_chart_diff"), ours, theirs,
                                  mask, str(n), "1"])
        if not c.check(status == 0, "%s %s: compared (%s)" % (view, look, err.strip())):
            continue

        r = json.loads(out)["1"]
        print("%-8s %-22s %7.2f %5.2f %10.3f %9.3f" % (view, look, exposure, gamma, r["mean"], r["max"]))
        c.check(r["mean"] <= 1.0, "%s %s exposure %g gamma %g: mean dE00 %.3f" % (view, look, exposure, gamma,
                                                                                 r["mean"]))
        c.check(r["max"] <= 3.0, "%s %s exposure %g gamma %g: max dE00 %.3f" % (view, look, exposure, gamma,
                                                                               r["max"]))


H.main(body)

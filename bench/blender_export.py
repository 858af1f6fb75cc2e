# The Blender add-on's export timed on the wall clock as an artist waits for
# it: the test scene (two scenes, a skinned mesh, shape keys, an animated
# lens, an .hdr world and a sound strip) with nothing to bake, then with one
# procedural material baked at 512 x 512, then again with it unchanged (the
# kept bake: nothing is baked).
import os
import sys
import time

import bpy

sys.path.insert(0, os.path.join(sys.argv[sys.argv.index("--source") + 1], "tests", "blender"))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402
import material_test  # noqa: E402

PLAIN_TARGET_S = 2.0
BAKE_TARGET_S = 20.0
RUNS = 3


def timed(addon, demo):
    t0 = time.monotonic()
    ok = bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}
    return ok, time.monotonic() - t0, addon.last_result


def body(c):
    tmp = H.temp_dir("bench")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    blend_scene.build(tmp)
    demo = os.path.join(tmp, "show.demo")
    times = []
    for _ in range(RUNS):
        ok, seconds, r = timed(addon, demo)
        times.append(seconds)
        c.check(ok, "export (%s)" % r.error)
    best = min(times)
    print("blender export of the test scene, nothing to bake: %.2f s wall (best of %d; %s)  target < %.0f s  %s"
          % (best, RUNS, ", ".join("%.2f" % t for t in times), PLAIN_TARGET_S, "ok" if best < PLAIN_TARGET_S else "SLOW"))

    # One procedural material on a UV-mapped cube in the first scene.
    alpha = bpy.data.scenes["Alpha"]
    bpy.context.window.scene = alpha
    bpy.ops.mesh.primitive_cube_add(size=1.0, location=(0, 0, 4))
    bpy.context.active_object.data.materials.append(material_test.procedural("Procedural"))
    bpy.context.window.scene = bpy.data.scenes["Main"]
    size = bpy.context.scene.nivra.bake_size
    ok, with_bake, r = timed(addon, demo)
    c.check(ok and r.bakes == 1, "export with one bake (%s, %d bakes)" % (r.error, r.bakes))
    print("blender export with one material baked at %dx%d: %.2f s wall (%.2f s over the plain export)  "
          "target < %.0f s  %s" % (size, size, with_bake, with_bake - best, BAKE_TARGET_S,
                                   "ok" if with_bake < BAKE_TARGET_S else "SLOW"))
    ok, again, r = timed(addon, demo)
    c.check(ok, "export again (%s)" % r.error)
    print("blender export again, materials unchanged: %.2f s wall, %d materials baked  target 0  %s"
          % (again, r.bakes, "ok" if r.bakes == 0 else "BAKED AGAIN"))


H.main(body)

# The test scene of the Blender tests (two scenes, a skinned mesh, shape keys,
# an animated lens, an .hdr world and a sound strip) exported through the
# installed add-on: glTF export, mixdown, import and placement, timed on the
# wall clock as an artist waits for it.
import os
import sys
import time

import bpy

sys.path.insert(0, os.path.join(sys.argv[sys.argv.index("--source") + 1], "tests", "blender"))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402

TARGET_S = 10.0
RUNS = 3


def body(c):
    tmp = H.temp_dir("bench")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    blend_scene.build(tmp)
    demo = os.path.join(tmp, "show.demo")
    times = []
    for _ in range(RUNS):
        t0 = time.monotonic()
        ok = bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}
        times.append(time.monotonic() - t0)
        c.check(ok, "export (%s)" % addon.last_result.error)
    best = min(times)
    print("blender export of the test scene: %.2f s wall (best of %d; %s)  target <= %.0f s  %s"
          % (best, RUNS, ", ".join("%.2f" % t for t in times), TARGET_S, "ok" if best <= TARGET_S else "SLOW"))


H.main(body)

# The exported demo in the development player (under the display the tests
# run with), steered by the live link: Blender stops, the player pauses;
# Blender scrubs to a frame, the player shows it, paused; an export while it
# runs is reloaded once, and the player stays where it was; two exports of
# the same size placed 0.3 s apart are both reloaded. The player runs the
# real scripts through a main.lua that reports the play state, and quits when
# the test leaves a "quit.txt" in its folder.
import os
import shutil
import sys
import time

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402

TARGET = 40

WRAPPER = """
local D = require("ffi_decls")
local C, E = D.C, D.E
local inner = on_update
local t0, last, steady = nil, nil, 0
function on_update(...)
  inner(...)
  local ps = C.nivra_get_play_state()
  local now = E.time()
  if not t0 then t0 = now; print("probe running"); io.stdout:flush() end
  local line = string.format("probe paused=%%d frame=%%g", ps.paused, ps.frame)
  if ps.paused ~= 0 and line ~= last then print(line); io.stdout:flush() end
  last = line
  if ps.paused ~= 0 and ps.frame == %(target)d then steady = steady + 1 else steady = 0 end
  if steady == 10 then print("probe followed"); io.stdout:flush() end
  local quit = io.open("quit.txt")
  if quit then
    quit:close()
    print(string.format("probe final paused=%%d frame=%%g", ps.paused, ps.frame)); io.stdout:flush()
    C.nivra_request_quit()
  end
  if now - t0 > 90 then print("probe timeout"); io.stdout:flush(); C.nivra_request_quit() end
end
"""


def wait_for(what, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if what():
            return True
        time.sleep(0.02)
    return False


def body(c):
    if not os.environ.get("DISPLAY"):
        c.check(False, "the player test needs a display (run the tests under tools/xvfb.sh)")
        return
    tmp = H.temp_dir("player")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    link = addon.live_link
    blend_scene.build(tmp)
    # Twenty seconds of music: the player must not reach its end (which ends
    # a run) before a slow machine has passed it the PAUSE.
    bpy.data.scenes["Main"].frame_end = 480
    out = os.path.join(tmp, "out")
    os.makedirs(out)
    demo = os.path.join(out, "show.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}, "export (%s)" % addon.last_result.error)
    game = H.probe_game(tmp, WRAPPER % {"target": TARGET})

    # Blender plays (as far as the player knows) while the player starts.
    scene = bpy.context.scene
    link.playing_now = lambda: True
    link.poll()
    scene.nivra.live_link = True
    jump = os.path.join(out, "nivra_jump.txt")

    proc, lines = H.start_player(game, demo, out)
    log = []

    def seen(text):
        while not lines.empty():
            log.append(lines.get())
        return any(text in l for l in log)

    try:
        c.check(wait_for(lambda: seen("probe running"), 120), "the player runs the exported demo")
        c.check(seen("Audio file: " + os.path.join(out, "show.ogg")), "the player plays the exported music")
        # Blender stops: PAUSE.
        link.playing_now = lambda: False
        link.poll()
        c.check(wait_for(lambda: not os.path.exists(jump), 30), "the player reads PAUSE")
        c.check(wait_for(lambda: seen("probe paused=1"), 30), "the player pauses")
        # Blender scrubs: the bare frame.
        time.sleep(0.06)
        scene.frame_set(TARGET)
        c.check(wait_for(lambda: seen("probe followed"), 60), "the player stays paused at frame %d" % TARGET)
        c.check(seen("probe paused=1 frame=%d" % TARGET), "paused at the frame Blender shows")
        # Export again while it runs: one reload of a whole file, and it stays where it was.
        c.check(bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}, "second export")
        c.check(wait_for(lambda: seen("Demo file changed, reloading..."), 30), "the player reloads the new export")
        c.check(wait_for(lambda: seen("") and sum(l.startswith("Demo loaded:") for l in log) == 2, 120),
                "the reload completes")
        time.sleep(1.5)  # three more of the player's file checks
        seen("")
        c.check(sum("reloading" in l for l in log) == 1, "exactly one reload per export")

        # Two exports of the same size placed 0.3 s apart, as the add-on places
        # them (a rename, then the reload file): both reloaded, the second shown.
        variants = []
        for end in (470, 460):
            bpy.data.scenes["Main"].frame_end = end
            path = os.path.join(tmp, "variant_%d" % end, "show.demo")
            os.makedirs(os.path.dirname(path))
            c.check(bpy.ops.export_scene.nivra_demo(filepath=path) == {'FINISHED'}, "export with frame_end %d" % end)
            c.check(os.path.exists(os.path.join(os.path.dirname(path), "nivra_reload.txt")),
                    "the export writes nivra_reload.txt beside its demo")
            variants.append(path)
        scene.nivra.demo_path = demo
        c.check(os.path.getsize(variants[0]) == os.path.getsize(variants[1]), "the two exports have the same size")

        def loads():
            seen("")
            return [l for l in log if l.startswith("Demo loaded:")]

        def place(path):
            shutil.copyfile(path, demo + ".next")
            os.replace(demo + ".next", demo)
            link.request_reload(demo)

        before = len(loads())
        t0 = time.monotonic()
        place(variants[0])
        c.check(wait_for(lambda: len(loads()) == before + 1, 60), "the first of two quick exports is reloaded")
        time.sleep(max(0.0, 0.3 - (time.monotonic() - t0)))
        place(variants[1])
        c.check(wait_for(lambda: len(loads()) == before + 2, 60), "the second, of the same size, is reloaded too")
        time.sleep(1.5)
        shown = loads()
        c.check(len(shown) == before + 2, "no more reloads than exports")
        c.check(shown[-1].endswith("-460") and shown[-2].endswith("-470"),
                "the player shows the second export: %s" % shown[-2:])

        with open(os.path.join(out, "quit.txt"), "w"):
            pass
        c.check(wait_for(lambda: seen("probe final"), 60), "the player quits when told")
        c.check(seen("probe final paused=1 frame=%d" % TARGET), "still paused at frame %d after the reload" % TARGET)
        c.check(proc.wait(timeout=60) == 0, "the player ends cleanly")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        seen("")
        print("\n".join("player: " + l for l in log))


H.main(body)

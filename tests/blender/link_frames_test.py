# The live link speaks the demo's global frames: a sub-scene's frame goes
# through the sequencer strip that shows it, and nothing is sent for a frame
# no strip shows (hidden by a strip above, past the strip's end, or a scene
# the demo does not use). Headless: the mapping and the commands written.
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402


def scene(name, start, end):
    s = bpy.data.scenes.new(name)
    s.frame_start, s.frame_end = start, end
    return s


def body(c):
    tmp = H.temp_dir("frames")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    link = addon.live_link
    out = os.path.join(tmp, "out")
    os.makedirs(out)
    demo = os.path.join(out, "show.demo")

    main = bpy.context.scene
    main.name = "Main"
    main.frame_start, main.frame_end = 1, 130
    alpha = scene("Alpha", 1, 60)
    garden = scene("Garden", 1, 60)
    beta = scene("Beta", 10, 50)
    scratch = scene("Scratch", 1, 100)
    ed = main.sequence_editor_create()
    ed.sequences.new_scene("A", alpha, 1, 1)      # global 1..60 show Alpha 1..60
    ed.sequences.new_scene("G", garden, 1, 61)    # global 61..120 show Garden 1..60
    over = ed.sequences.new_scene("B", beta, 2, 100)
    over.frame_final_end = 110                     # global 100..109 show Beta on top
    ed.sequences.new_scene("Muted", scratch, 3, 1).mute = True
    for s in (main, alpha, garden, beta, scratch):
        s.nivra.demo_path = demo

    cases = [
        (main, 75, 75, "the sequencer's own frames are the demo's"),
        (alpha, 10, 10, "a scene shown from global frame 1"),
        (garden, 30, 90, "Garden's frame 30 is shown at global 90"),
        (garden, 1, 61, "the strip's first frame"),
        (garden, 39, 99, "the last frame before the strip above"),
        (garden, 45, None, "hidden by the strip above: nothing"),
        (garden, 50, 110, "shown again after it"),
        (garden, 61, None, "past the strip's end: nothing"),
        (beta, 10, 100, "the strip above shows its scene"),
        (scratch, 20, None, "a scene only a muted strip shows, in the same demo: nothing"),
    ]
    for sc, frame, want, what in cases:
        got = link.demo_frame(sc, frame)
        c.check(got == want, "%s: %s frame %d -> %s, want %s" % (what, sc.name, frame, got, want))
    # A scene exported as a demo of its own plays on its own frames.
    scratch.nivra.demo_path = os.path.join(out, "scratch.demo")
    c.check(link.demo_frame(scratch, 20) == 20, "a scene exported alone keeps its frames")
    scratch.nivra.demo_path = demo

    # The commands, from Garden with its link on.
    jump = os.path.join(out, "nivra_jump.txt")
    link.writer.clock = lambda: clock[0]
    link.wall_clock = lambda: clock[0] + 1000.0
    clock = [100.0]
    link.writer.schedule = None

    def reads():
        if not os.path.exists(jump):
            return None
        with open(jump) as f:
            text = f.read()
        os.unlink(jump)
        return text

    playing = {"now": False}
    link.playing_now = lambda: playing["now"]
    bpy.context.window.scene = garden
    garden.frame_set(30)
    garden.nivra.live_link = True
    c.check(reads() == "PAUSE\n", "link on in Garden while stopped: PAUSE")
    clock[0] += 0.1
    link.writer.on_timer()
    c.check(reads() == "90\n", "then Garden's frame 30 as global 90")
    clock[0] += 0.1
    garden.frame_set(45)
    c.check(reads() is None, "a hidden frame sends nothing")
    clock[0] += 0.1
    garden.frame_set(31)
    c.check(reads() == "91\n", "scrubbing Garden sends global frames")
    playing["now"] = True
    clock[0] += 0.1
    garden.frame_set(32)
    c.check(reads() == "PLAY 92 %.6f\n" % (clock[0] + 1000.0 - 0.5 / 24), "playback from Garden: PLAY in global frames")
    playing["now"] = False
    clock[0] += 0.1
    garden.frame_set(33)
    link.poll()
    c.check(reads() == "PAUSE\n", "stop from Garden: PAUSE")
    clock[0] += 0.1
    link.writer.on_timer()
    c.check(reads() == "93\n", "then the stopped frame, global")
    garden.nivra.live_link = False


H.main(body)

# Blender with its interface (not -b: its own playback and handlers), driven
# by a script of timers, and the development player on the export beside it:
# play for 3 s, scrub during playback, stop, scrub while stopped, switch the
# link on in a sub-scene. After each step the player's frame (from a probe in
# its main.lua, stamped with the monotonic clock both sides share) is
# compared with Blender's: exactly after a stop; while playing, within one
# frame of Blender's playback clock at the moments of the player's frames.
import os
import queue
import re
import shutil
import sys
import time

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene  # noqa: E402

FPS = 24.0

PROBE = """
local ffi = require("ffi")
local D = require("ffi_decls")
local C = D.C
pcall(ffi.cdef, "struct nivra_probe_ts { long sec; long nsec; }; int clock_gettime(int, struct nivra_probe_ts*);")
local ts = ffi.new("struct nivra_probe_ts")
local inner = on_update
function on_update(...)
  inner(...)
  local ps = C.nivra_get_play_state()
  ffi.C.clock_gettime(1, ts)  -- CLOCK_MONOTONIC, as Python's time.monotonic()
  print(string.format("probe %.4f %.3f %d", tonumber(ts.sec) + tonumber(ts.nsec) * 1e-9, ps.frame, ps.paused))
  io.stdout:flush()
  local quit = io.open("quit.txt")
  if quit then quit:close(); C.nivra_request_quit() end
end
"""


class Run:
    def __init__(self, c):
        self.c = c
        self.samples = []  # (time, frame, paused) of the player
        self.log = []
        self.lines = queue.Queue()
        self.proc = None
        self.tmp = None

    def read(self):
        while not self.lines.empty():
            line = self.lines.get()
            self.log.append(line)
            w = line.split()
            if len(w) == 4 and w[0] == "probe":
                self.samples.append((float(w[1]), float(w[2]), int(w[3])))

    def player_at(self, t):
        """The player's frame and pause state at monotonic time t (the sample
        just before it), or None."""
        self.read()
        before = [s for s in self.samples if s[0] <= t]
        return before[-1] if before else None


def override():
    win = bpy.context.window_manager.windows[0]
    area = next(a for a in win.screen.areas if a.type in ('VIEW_3D', 'DOPESHEET_EDITOR', 'TIMELINE', 'PROPERTIES'))
    return bpy.context.temp_override(window=win, area=area)


def play():
    with override():
        bpy.ops.screen.animation_play()


def stop():
    with override():
        bpy.ops.screen.animation_cancel(restore_frame=False)


def setup(run):
    """Before the event loop, where the context has its window."""
    c = run.c
    tmp = run.tmp = H.temp_dir("ui")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    blend_scene.build(tmp)
    main = bpy.data.scenes["Main"]
    main.frame_end = 960  # 40 s: the player must not reach its end
    for s in bpy.data.scenes:
        s.sync_mode = 'FRAME_DROP'  # Blender's frame follows the wall clock, as the player's music does
    out = os.path.join(tmp, "out")
    os.makedirs(out)
    demo = os.path.join(out, "show.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}, "export (%s)" % addon.last_result.error)
    game = H.probe_game(tmp, PROBE)
    for name in ("Main", "Beta"):
        bpy.data.scenes[name].nivra.demo_path = demo
    return out, demo, game


def steps(run, out, demo, game):
    c = run.c
    main = bpy.data.scenes["Main"]
    window = bpy.context.window_manager.windows[0]
    run.proc, run.lines = H.start_player(game, demo, out)
    t_end = time.monotonic() + 120
    while time.monotonic() < t_end:
        run.read()
        if run.samples:
            break
        yield 0.2
    c.check(bool(run.samples), "the player runs the export")

    changes = []  # (time, frame) of each frame change Blender makes

    def on_change(scene, depsgraph=None):
        changes.append((time.monotonic(), scene.frame_current))

    bpy.app.handlers.frame_change_post.append(on_change)

    def blender_frame():
        return time.monotonic(), window.scene.frame_current

    def player_interval():
        """The median time between the player's frames over the last second."""
        run.read()
        t = [x[0] for x in run.samples if x[0] >= time.monotonic() - 1.0]
        d = sorted(b - a for a, b in zip(t, t[1:]))
        return d[len(d) // 2] if d else 1.0

    def blender_clock(t, since):
        """Blender's playback clock at time t: each step of its playback (with
        frame dropping) shows the whole frame its clock has reached, late by
        up to a frame and by however late the step ran, so the clock is the
        lowest line at the demo's rate above the steps around t (within a
        second, since the playback started at `since`)."""
        around = [x for x in changes if x[0] >= since and abs(x[0] - t) <= 1.0]
        return max(f + (t - tb) * FPS for tb, f in around) if around else None

    def taken_at(since, taken):
        """The time of the player's first frame after `since` that shows it
        took the command (`taken` of its sample), or None."""
        run.read()
        return next((x[0] for x in run.samples if x[0] >= since and taken(x)), None)

    def same_while_playing(what, since, taken):
        """Compared at the moments of the player's own frames (its frame and
        the monotonic time both sides share, from its probe line) with
        Blender's clock then: within one frame from the player's first frame
        that took the command. The command's way there (Blender's next step or
        the add-on's poll, its write slot, the player's next frame) grows on a
        loaded machine and is printed; the stamp makes up for it once taken."""
        t_end = time.monotonic() + 10  # a loaded machine may take this long to start playing
        while time.monotonic() < t_end and taken_at(since, taken) is None:
            yield 0.2
        yield 0.5  # Blender's steps after those moments have been seen
        now = time.monotonic()
        t_taken = taken_at(since, taken)
        c.check(t_taken is not None, "%s: the player took the command" % what)
        if t_taken is None:
            return
        first, last = max(now - 1.5, t_taken), max(now - 0.5, t_taken)
        offsets = []
        for tp, fp, paused in [x for x in run.samples if first <= x[0] <= last]:
            b = blender_clock(tp, since)
            offsets.append(None if paused or b is None else fp - b)
        playing = bool(offsets) and all(o is not None for o in offsets)
        c.check(playing, "%s: the player plays while Blender does %s" % (what, offsets))
        if not playing:
            return
        # For the record, beside it: the player's frame minus the frame
        # Blender shows, at Blender's steps (up to a frame more than the
        # clock's difference, Blender showing the whole frame it reached).
        shown = []
        for tb, fb in [x for x in changes if first <= x[0] <= last]:
            p = run.player_at(tb)
            if p is not None and p[2] == 0:
                shown.append(p[1] + (tb - p[0]) * FPS - fb)
        lo, hi = min(offsets), max(offsets)
        c.check(-1.0 <= lo and hi <= 1.0, "%s: the player within one frame of Blender's clock: %.2f to %.2f frames"
                % (what, lo, hi))
        print("%s: player minus Blender's clock %.2f to %.2f frames over %d of its frames (a frame every %.0f ms, "
              "the command taken %.0f ms after Blender moved); minus Blender's shown frame at its %d steps %.2f to %.2f"
              % (what, lo, hi, len(offsets), player_interval() * 1000, (t_taken - since) * 1000, len(shown),
                 min(shown) if shown else 0, max(shown) if shown else 0))

    def same_when_stopped(what, want=None):
        """The player comes to rest, paused, exactly on Blender's frame; how
        soon depends on its frame time (a loaded machine: up to 10 s here)."""
        yield 0.3
        tb, fb = blender_frame()
        want = fb if want is None else want
        t_end = time.monotonic() + 10
        p = None
        while time.monotonic() < t_end:
            p = run.player_at(time.monotonic())
            if p is not None and p[2] == 1 and p[1] == want:
                break
            yield 0.2
        c.check(p is not None and p[2] == 1 and p[1] == want,
                "%s: Blender at %d (the demo's %d), the player at %s (exactly, paused)" % (what, fb, want, p))
        yield 0.5
        p = run.player_at(time.monotonic())
        c.check(p is not None and p[2] == 1 and p[1] == want, "%s: and stays there: %s" % (what, p))

    # The link on while stopped at frame 1.
    main.frame_set(1)
    main.nivra.live_link = True
    yield from same_when_stopped("link on")
    # Play for 3 s, checked each second.
    started = time.monotonic()
    play()
    for i in range(3):
        yield 1.0
        yield from same_while_playing("playing, second %d" % (i + 1), started, lambda x: x[2] == 0)
    # Scrub during playback: the player goes there and plays on.
    jumped = time.monotonic()
    main.frame_set(300)
    yield 1.0
    yield from same_while_playing("after a jump to 300 during playback", jumped, lambda x: x[1] >= 299)
    stop()
    yield from same_when_stopped("stopped")
    # Scrub while stopped.
    for f in (40, 75, 12):
        main.frame_set(f)
        yield from same_when_stopped("scrubbed to %d while stopped" % f)
    # The link switched on in a sub-scene: Beta, shown from global 55 with its frame 15.
    main.nivra.live_link = False
    beta = bpy.data.scenes["Beta"]
    window.scene = beta
    yield 0.3
    beta.frame_set(30)
    beta.nivra.live_link = True
    yield from same_when_stopped("link on in Beta at its frame 30", want=70)
    beta.frame_set(20)
    yield from same_when_stopped("Beta scrubbed to 20", want=60)
    beta.nivra.live_link = False

    with open(os.path.join(out, "quit.txt"), "w"):
        pass
    t_end = time.monotonic() + 60
    while run.proc.poll() is None and time.monotonic() < t_end:
        yield 0.2
    c.check(run.proc.poll() == 0, "the player ends cleanly")
    run.read()
    jumps = [l for l in run.log if l.startswith("[jump]")]
    print("\n".join("player: " + l for l in jumps))
    # The add-on's latest line wins its write slot: on a loaded machine the
    # jump may reach the player as a PLAY a few frames on from 300.
    played = [int(m) for l in jumps for m in re.findall(r"PLAY (\d+)", l)]
    c.check(any(300 <= f < 330 for f in played), "the player's console names the jump it followed")


def main():
    c = H.Checks()
    run = Run(c)
    gen = steps(run, *setup(run))

    def tick():
        try:
            return next(gen)
        except StopIteration:
            pass
        except Exception:
            import traceback
            traceback.print_exc()
            c.failures.append("exception")
        if run.proc is not None and run.proc.poll() is None:
            run.proc.kill()
            run.proc.wait()
        print("%d checks, %d failed" % (c.count, len(c.failures)))
        sys.stdout.flush()
        # Blender would stay open: leave at once, tidying what atexit would have.
        if run.tmp and not H.ARGS.keep:
            shutil.rmtree(run.tmp, True)
        os._exit(1 if c.failures else 0)

    bpy.app.timers.register(tick, first_interval=0.5)


main()

# The live link in a headless session: frames set through Blender's own
# frame-change handler, playback started and stopped as the add-on sees it,
# a clock and a timer of the test's, and the jump file read after every step
# as the player reads it (and deletes it).
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def body(c):
    tmp = H.temp_dir("link")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    link = addon.live_link
    out = os.path.join(tmp, "out")
    os.makedirs(out)
    jump = os.path.join(out, "nivra_jump.txt")

    clock = Clock()
    timers = []
    link.writer.clock = clock
    link.writer.schedule = lambda fn, delay: timers.append((clock.now + delay, fn))
    playing = {"now": False}
    link.playing_now = lambda: playing["now"]
    link.wall_clock = lambda: clock.now + 1000.0  # stamps read 1000 s on from the test's clock

    def fire_timers(at):
        clock.now = at
        due = [t for t in timers if t[0] <= at]
        for t in due:
            timers.remove(t)
            t[1]()

    def content():
        if not os.path.exists(jump):
            return None
        with open(jump) as f:
            return f.read()

    def player_reads():
        """What the player does: reads the line and deletes the file."""
        text = content()
        if text is not None:
            os.unlink(jump)
        return text

    scene = bpy.context.scene
    scene.frame_set(1)
    scene.nivra.demo_path = os.path.join(out, "show.demo")
    clock.now = 10.0
    scene.nivra.live_link = True
    c.check(player_reads() == "PAUSE\n", "turning the link on while stopped sends PAUSE first")
    fire_timers(10.05)
    c.check(player_reads() == "1\n", "then the current frame")

    # Scrubbing while stopped: the bare frame, replaced atomically.
    clock.now = 11.0
    scene.frame_set(12)
    c.check(content() == "12\n", "a frame change while stopped writes the frame")
    inode = os.stat(jump).st_ino
    clock.now = 12.0
    scene.frame_set(13)
    c.check(content() == "13\n", "the next frame replaces the file")
    c.check(os.stat(jump).st_ino != inode, "the file is replaced by a rename, not rewritten in place")
    c.check(os.stat(jump).st_mode & 0o777 == 0o666 & ~_umask(), "the jump file has the usual permissions")

    # At most one write per 50 ms; the last frame wins.
    clock.now = 12.01
    scene.frame_set(14)
    scene.frame_set(15)
    c.check(content() == "13\n", "no second write within 50 ms")
    c.check(len(timers) == 1 and abs(timers[0][0] - 12.05) < 1e-9, "one write is scheduled for the end of the 50 ms")
    fire_timers(12.05)
    c.check(content() == "15\n", "the scheduled write carries the last frame")
    c.check(not timers, "nothing left to write")
    player_reads()

    # With "Scrub audio" a frame change while stopped plays a burst there.
    scene.nivra.scrub_audio = True
    clock.now = 13.0
    scene.frame_set(16)
    c.check(player_reads() == "AUDIO_SCRUB 16\n", "scrub audio: AUDIO_SCRUB with the frame")
    scene.nivra.scrub_audio = False

    # Playback: "PLAY f t" when it starts (t: when Blender's clock was at f,
    # on the wall clock; seen at a step, the clock is taken half a frame on
    # from the frame shown), nothing while it runs on by itself.
    playing["now"] = True
    clock.now = 20.0
    scene.frame_set(21)  # Blender's first frame change of the playback
    c.check(player_reads() == "PLAY 21 1019.979167\n", "playback start writes PLAY with the frame")
    for f, t in ((23, 20.1), (26, 20.2), (28, 20.3)):  # 24 fps, as playback moves
        clock.now = t
        scene.frame_set(f)
    c.check(content() is None, "frame changes of playback itself write nothing")
    # The artist scrubs or jumps while it plays: the player goes there and plays on.
    clock.now = 20.35
    scene.frame_set(100)
    c.check(player_reads() == "PLAY 100 1020.329167\n", "a jump during playback writes PLAY with the new frame")
    clock.now = 20.40
    scene.frame_set(101)
    c.check(content() is None, "playback on from the new frame writes nothing")
    clock.now = 20.45
    scene.frame_set(20)
    fire_timers(20.5)
    c.check(player_reads() == "PLAY 20 1020.429167\n", "a jump back during playback (or its wrap to the start) too")
    # Stop: PAUSE, then the frame Blender stopped on, once the player took the PAUSE.
    clock.now = 21.0
    scene.frame_set(65)  # the frame playback reached
    player_reads()
    playing["now"] = False
    clock.now = 21.5
    link.poll()
    c.check(player_reads() == "PAUSE\n", "playback stop writes PAUSE")
    fire_timers(21.55)
    c.check(player_reads() == "65\n", "then the frame Blender stopped on")

    # A stop followed at once by a scrub: the stop is not lost to the frame.
    clock.now = 30.0
    scene.frame_set(30)
    player_reads()
    playing["now"] = True
    clock.now = 30.2
    link.poll()
    c.check(player_reads() == "PLAY 30 1030.179167\n", "playback seen starting by the poll")
    playing["now"] = False
    clock.now = 30.3
    link.poll()
    c.check(player_reads() == "PAUSE\n", "the stop goes out at once")
    clock.now = 30.31
    scene.frame_set(40)
    c.check(content() is None, "the frame waits for the next 50 ms")
    fire_timers(30.35)
    c.check(player_reads() == "40\n", "then the frame follows")

    # A PAUSE the player has not taken yet is never replaced by a frame (a
    # slow player reads one line per frame of its own), for a while.
    playing["now"] = True
    clock.now = 31.0
    link.poll()
    clock.now = 31.01
    playing["now"] = False
    link.poll()          # PLAY went out; PAUSE waits
    clock.now = 31.02
    scene.frame_set(44)  # a frame arriving now does not push the PAUSE out
    fire_timers(31.05)
    c.check(content() == "PAUSE\n", "a waiting PAUSE is not replaced by a frame")
    for t in (31.10, 31.15, 31.5, 32.0):
        fire_timers(t)
    c.check(content() == "PAUSE\n", "nor once written, while the player has not read it")
    player_reads()
    fire_timers(32.05)
    c.check(player_reads() == "44\n", "the frame follows the PAUSE the player took")
    playing["now"] = True
    clock.now = 40.0
    link.poll()
    playing["now"] = False
    clock.now = 40.1
    link.poll()
    scene.frame_set(45)
    for t in (40.15, 41.0, 42.0, 42.2):
        fire_timers(t)
    c.check(content() == "45\n", "after 2 s without a reader the frame goes out all the same")
    player_reads()

    # Turning the link on while Blender plays: PLAY at the current frame.
    scene.nivra.live_link = False
    playing["now"] = True
    clock.now = 50.0
    scene.frame_set(70)
    c.check(content() is None, "no writes with the link off")
    scene.nivra.live_link = True
    c.check(player_reads() == "PLAY 70 1049.979167\n", "turning the link on while playing sends PLAY")
    playing["now"] = False
    clock.now = 50.5
    link.poll()
    player_reads()
    fire_timers(50.6)
    player_reads()

    # Playback seen starting by the poll, its first step further on than the
    # moment seen says: PLAY again, on the clock the step shows.
    clock.now = 69.0
    scene.frame_set(10)
    player_reads()
    fire_timers(69.5)
    player_reads()
    playing["now"] = True
    clock.now = 70.0
    link.poll()
    c.check(player_reads() == "PLAY 10 1069.979167\n", "playback seen by the poll: PLAY stamped half a frame before it was seen")
    clock.now = 70.06
    scene.frame_set(12)
    c.check(player_reads() == "PLAY 12 1070.046111\n", "a step ahead of that clock: PLAY again on the step's")
    for i in range(1, 5):
        clock.now = 70.06 + i * 2 / 24.0
        scene.frame_set(12 + 2 * i)
    c.check(content() is None, "steps on the clock sent write nothing")
    # A playback clock 5 % slower than the wall clock (synced to an audio
    # device that runs slow): followed by PLAYs on the slower clock.
    sent = []
    t = clock.now
    while t < 72.5:
        t += 0.1
        clock.now = t
        scene.frame_set(20 + int((t - 70.4) * 22.8))
        fire_timers(t)
        line = player_reads()
        if line:
            sent.append(line)
    last = sent[-1].split() if sent else ["", "0", "0"]
    f, at = int(last[1]), float(last[2]) - 1000.0
    behind = 12 + (at - 70.06) * 24 - f  # frames behind the wall clock's line
    c.check(all(x.startswith("PLAY ") for x in sent) and behind > 1.0 and abs(20 + (at - 70.4) * 22.8 - f) < 1.5,
            "a slower playback clock is followed: %s (%.2f frames behind the wall clock)" % (sent, behind))
    playing["now"] = False
    clock.now = 73.0
    link.poll()
    player_reads()
    fire_timers(73.1)
    player_reads()

    # With the link off nothing is written.
    scene.nivra.live_link = False
    clock.now = 60.0
    scene.frame_set(50)
    c.check(content() is None, "no writes with the link off")
    leftovers = [n for n in os.listdir(out) if n != "nivra_jump.txt"]
    c.check(not leftovers, "no temporary files left: %s" % leftovers)

    # After an export the player is asked to reload.
    c.check(link.request_reload(os.path.join(out, "show.demo")) is None, "the reload request is written")
    c.check(os.listdir(out) == ["nivra_reload.txt"], "as nivra_reload.txt beside the demo, nothing else")


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


H.main(body)

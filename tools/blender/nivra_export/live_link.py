# Keeps a running development player on Blender's frame through the jump
# file beside the demo: playback starts -> "PLAY f", stops -> "PAUSE",
# scrubbing while stopped -> the bare frame, nothing while playing (the
# player runs on its own clock then).
import math
import os
import tempfile
import time

import bpy
from bpy.app.handlers import persistent

JUMP_FILE = "nivra_jump.txt"
MIN_INTERVAL = 0.05  # seconds between two writes


def demo_file(path):
    """The demo's absolute path, or None while it is relative to a .blend
    that was never saved (Blender's "//" has no folder then)."""
    if not path:
        return None
    if path.startswith("//") and not bpy.data.filepath:
        return None
    return os.path.abspath(bpy.path.abspath(path))


def jump_path_for(demo_path):
    return os.path.join(os.path.dirname(demo_path), JUMP_FILE)


def write_atomically(path, text):
    """The player reads and deletes the file whenever it likes: it must only
    ever see a whole line, so the line goes to a temporary file first."""
    folder = os.path.dirname(path)
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + JUMP_FILE + ".", suffix=".tmp")
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, path)
    except OSError:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def _is_frame(line):
    return line[:1].isdigit()


class JumpWriter:
    """At most one write per MIN_INTERVAL; the latest line wins, except that a
    waiting PLAY or PAUSE is never replaced by a bare frame (the player would
    ignore the frame while playing and miss the stop); the frame then follows
    in the next slot."""

    def __init__(self, clock=time.monotonic, schedule=None):
        self.clock = clock
        self.schedule = schedule  # schedule(callback, delay_seconds)
        self.last_write = -math.inf
        self.pending = []         # (path, line), at most a command and a frame
        self.timer_set = False
        self.errors = []

    def post(self, path, line):
        if _is_frame(line):
            self.pending = [p for p in self.pending if not _is_frame(p[1])] + [(path, line)]
        else:
            self.pending = [(path, line)]
        self._write_due()

    def _write_due(self):
        if not self.pending:
            return None
        wait = self.last_write + MIN_INTERVAL - self.clock()
        if wait <= 0:
            path, line = self.pending.pop(0)
            try:
                write_atomically(path, line + "\n")
            except OSError as e:
                self.errors.append("cannot write '%s': %s" % (path, e.strerror or e))
            self.last_write = self.clock()
            wait = MIN_INTERVAL
        if self.pending and not self.timer_set and self.schedule is not None:
            self.timer_set = True
            self.schedule(self.on_timer, max(wait, 0.001))
        return None

    def on_timer(self):
        self.timer_set = False
        self._write_due()
        return None  # one shot; _write_due sets the next one


def _schedule(callback, delay):
    bpy.app.timers.register(callback, first_interval=delay)


writer = JumpWriter(schedule=_schedule)
playing = False  # what the player was last told
suspended = 0    # above 0 while an export runs
POLL_INTERVAL = 0.05


def _screen_playing():
    wm = bpy.context.window_manager
    return any(w.screen is not None and w.screen.is_animation_playing for w in wm.windows)


# Whether Blender plays the timeline now; tests replace it, as a headless
# session has no screen that could play.
playing_now = _screen_playing


def _link_path(scene):
    settings = getattr(scene, "nivra", None)
    if scene is None or settings is None or not settings.live_link:
        return None
    demo = demo_file(settings.demo_path)
    return jump_path_for(demo) if demo else None


def sync_playback(scene):
    """Tells the player when Blender starts or stops playing; returns whether it plays."""
    global playing
    now = bool(playing_now())
    if now != playing:
        playing = now
        path = _link_path(scene)
        if path:
            writer.post(path, "PLAY %d" % scene.frame_current if now else "PAUSE")
    return now


@persistent
def on_frame_change(scene, depsgraph=None):
    if suspended or sync_playback(scene):
        return  # the player runs on its own clock while both play
    path = _link_path(scene)
    if path:
        writer.post(path, "%d" % scene.frame_current)


def poll():
    """Blender has no playback handlers in this version: a stop is seen here."""
    sync_playback(bpy.context.scene)
    return POLL_INTERVAL


def register():
    if on_frame_change not in bpy.app.handlers.frame_change_post:
        bpy.app.handlers.frame_change_post.append(on_frame_change)
    if not bpy.app.timers.is_registered(poll):
        bpy.app.timers.register(poll, first_interval=POLL_INTERVAL, persistent=True)


def unregister():
    global playing
    playing = False
    if on_frame_change in bpy.app.handlers.frame_change_post:
        bpy.app.handlers.frame_change_post.remove(on_frame_change)
    if bpy.app.timers.is_registered(poll):
        bpy.app.timers.unregister(poll)

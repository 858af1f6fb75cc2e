# Keeps a running development player on Blender's frame through the jump
# file beside the demo, in the player's commands and always in the demo's
# global frames (a sub-scene's frame goes through the strip that shows it):
# playback starts, or the artist moves the frame while it plays -> "PLAY f t";
# playback stops -> "PAUSE", then the stopped frame; a frame change while
# stopped -> the bare frame, or "AUDIO_SCRUB f" with "Scrub audio" on; the
# link turned on -> the current state. After each export "nivra_reload.txt"
# asks the player to load the demo again.
# The t of a PLAY is when Blender's playback clock was at f, in wall-clock
# seconds since the epoch (this machine's clock, which the player reads too):
# the player starts f + (its now - t) x fps on, however late the line reached
# it, and keeps that clock. While playing, a new PLAY goes out when the clock
# the steps of the playback show is a quarter frame off the one last sent. A
# player that reads only the command and the frame ignores t.
import math
import os
import tempfile
import time

import bpy
from bpy.app.handlers import persistent

from . import link_frames, playback_clock

JUMP_FILE = "nivra_jump.txt"
RELOAD_FILE = "nivra_reload.txt"
MIN_INTERVAL = 0.05  # seconds between two writes
# How long a written PAUSE keeps a frame from replacing it before the player
# has taken it; past that the player is taken not to be running.
UNREAD_PAUSE_LIMIT = 2.0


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
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".tmp")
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
    in the next slot, and only once the player has taken the PAUSE (it reads
    one line per frame of its own, which may take longer than a slot)."""

    def __init__(self, clock=time.monotonic, schedule=None):
        self.clock = clock
        self.schedule = schedule  # schedule(callback, delay_seconds)
        self.last_write = -math.inf
        self.pending = []         # (path, line), at most a command and a frame
        self.timer_set = False
        self.errors = []
        self.unread_pause = None  # (path, time written) of a PAUSE the player may not have read

    def post(self, path, line):
        if _is_frame(line):
            self.pending = [p for p in self.pending if not _is_frame(p[1])] + [(path, line)]
        else:
            self.pending = [(path, line)]
        self._write_due()

    def _pause_unread(self, path):
        if self.unread_pause is None or self.unread_pause[0] != path:
            return False
        if os.path.exists(path) and self.clock() - self.unread_pause[1] < UNREAD_PAUSE_LIMIT:
            return True
        self.unread_pause = None
        return False

    def _write_due(self):
        if not self.pending:
            return None
        wait = self.last_write + MIN_INTERVAL - self.clock()
        path, line = self.pending[0]
        if wait <= 0 and _is_frame(line) and self._pause_unread(path):
            wait = MIN_INTERVAL
        elif wait <= 0:
            self.pending.pop(0)
            try:
                write_atomically(path, line + "\n")
            except OSError as e:
                self.errors.append("cannot write '%s': %s" % (path, e.strerror or e))
            self.last_write = self.clock()
            self.unread_pause = (path, self.last_write) if line == "PAUSE" else None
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
playing = False  # whether Blender played at the last look
suspended = 0    # above 0 while an export runs
POLL_INTERVAL = 0.05
# While playing, a frame further than this from where playback would be is
# the artist's jump (or playback wrapping round), not playback itself.
JUMP_TOLERANCE_SECONDS = 0.25
_last_seen = None  # (scene frame, clock time) of the last frame change seen while playing
# Blender's playback clock, fitted to the steps of the playback (scene frames,
# writer.clock times), and its time of frame 0 in the last PLAY sent.
clock = playback_clock.PlaybackClock()
_sent_origin = None
# A PLAY goes out again when the clock moved this far from the one sent.
RESEND_FRAMES = 0.25
# The clock of the stamps: wall-clock seconds, as the player reads them.
wall_clock = time.time


def _screen_playing():
    wm = bpy.context.window_manager
    return any(w.screen is not None and w.screen.is_animation_playing for w in wm.windows)


# Whether Blender plays the timeline now; tests replace it, as a headless
# session has no screen that could play.
playing_now = _screen_playing


def _settings(scene):
    settings = getattr(scene, "nivra", None) if scene is not None else None
    return settings if settings is not None and settings.live_link else None


def _link_path(scene):
    settings = _settings(scene)
    demo = demo_file(settings.demo_path) if settings else None
    return jump_path_for(demo) if demo else None


def _demo_of(scene):
    settings = getattr(scene, "nivra", None)
    return demo_file(settings.demo_path) if settings is not None else None


def demo_frame(scene, frame=None):
    """The demo's global frame that shows `frame` (the current one by default)
    of `scene`, or None when the demo does not show it."""
    return link_frames.global_frame(scene, scene.frame_current if frame is None else frame, _demo_of)


def _post_frame(scene, path, command=""):
    g = demo_frame(scene)
    if g is not None:
        writer.post(path, "%s%d" % (command, g))


def _stamp(at):
    """A writer.clock time as wall-clock seconds."""
    return wall_clock() - (writer.clock() - at)


def _start_clock(scene):
    clock.restart(scene.frame_current, writer.clock(), _fps(scene))


def _post_play(scene, path):
    """PLAY with the current frame and the moment Blender's clock was there."""
    global _sent_origin
    _sent_origin = clock.time_of(0)
    g = demo_frame(scene)
    if g is not None and path:
        writer.post(path, "PLAY %d %.6f" % (g, _stamp(clock.time_of(scene.frame_current))))


def _follow_step(scene, path):
    """A step of the playback itself: a PLAY again when the clock it shows
    is off the one the player was given."""
    clock.step(scene.frame_current, writer.clock())
    if _sent_origin is None or abs(clock.time_of(0) - _sent_origin) * clock.fps > RESEND_FRAMES:
        _post_play(scene, path)


def _post_stopped(scene, path):
    """Paused, then the frame: the player takes a bare frame only while paused."""
    writer.post(path, "PAUSE")
    _post_frame(scene, path)


def _remember(scene):
    global _last_seen
    _last_seen = (scene.frame_current, writer.clock())


def _fps(scene):
    return scene.render.fps / scene.render.fps_base


def _moved_by_artist(scene):
    """Whether this frame change during playback is a jump: away from where
    playback from the last frame seen would be by now."""
    if _last_seen is None:
        return False
    frame, at = _last_seen
    expected = frame + (writer.clock() - at) * _fps(scene)
    return abs(scene.frame_current - expected) > max(2.0, JUMP_TOLERANCE_SECONDS * _fps(scene))


def sync_playback(scene):
    """Tells the player when Blender starts or stops playing; returns whether it plays."""
    global playing
    now = bool(playing_now())
    if now != playing:
        playing = now
        path = _link_path(scene)
        if now:
            _start_clock(scene)
            _post_play(scene, path)
        elif path:
            _post_stopped(scene, path)
        if now:
            _remember(scene)
    return now


def link_turned_on(scene):
    """The player learns the current state at once."""
    global playing
    playing = bool(playing_now())
    path = _link_path(scene)
    if not path:
        return
    if playing:
        _start_clock(scene)
        _post_play(scene, path)
        _remember(scene)
    else:
        _post_stopped(scene, path)


@persistent
def on_frame_change(scene, depsgraph=None):
    if suspended:
        return
    was_playing = playing
    if sync_playback(scene):
        path = _link_path(scene)
        if was_playing and _moved_by_artist(scene):
            _start_clock(scene)
            _post_play(scene, path)
        elif was_playing:
            _follow_step(scene, path)
        _remember(scene)
        return  # else the player runs on its own clock while both play
    path = _link_path(scene)
    if path:
        settings = _settings(scene)
        _post_frame(scene, path, "AUDIO_SCRUB " if getattr(settings, "scrub_audio", False) else "")


def request_reload(demo_path):
    """Asks a running player to load the demo again; returns an error line or None."""
    path = os.path.join(os.path.dirname(demo_path), RELOAD_FILE)
    try:
        write_atomically(path, "\n")
    except OSError as e:
        return "cannot write '%s': %s" % (path, e.strerror or e)
    return None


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

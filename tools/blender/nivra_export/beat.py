# The music's beat grid in Blender: found in the sequencer's sound with
# aubio (or set by hand in the panel, which the export carries into the
# demo's timeline), drawn over the timeline, dope sheet, graph editor and
# sequencer, and used to snap keys and to place markers at bar starts.
# Only the override settings are stored in the .blend.
import math
import os

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, PointerProperty

HOP = 512  # samples at the file's own rate: about 11 ms at 44.1 kHz

_detected = {}  # (path, mtime, size) -> (bpm, first_beat) or None
_handles = []   # (space type, draw handle)


class Grid:
    """Beats every 60 / bpm seconds from first_beat seconds of the music,
    which starts at frame `start` and runs at `fps`."""

    def __init__(self, bpm, first_beat, beats_per_bar, start, fps, source):
        self.bpm, self.first_beat, self.beats_per_bar = bpm, first_beat, max(1, beats_per_bar)
        self.start, self.fps, self.source = start, fps, source

    def frame_of(self, beat):
        return self.start + (self.first_beat + beat * 60.0 / self.bpm) * self.fps

    def beat_of(self, frame):
        return ((frame - self.start) / self.fps - self.first_beat) * self.bpm / 60.0

    def lines(self, lo, hi, max_lines=2000):
        """(frame, is_bar) of every beat between frames lo and hi; only bars
        when the beats would be more than max_lines."""
        k0, k1 = math.ceil(self.beat_of(lo)), math.floor(self.beat_of(hi))
        step = 1 if k1 - k0 <= max_lines else self.beats_per_bar
        if (k1 - k0) / step > max_lines:
            return []
        k0 = math.ceil(k0 / step) * step
        return [(self.frame_of(k), k % self.beats_per_bar == 0) for k in range(k0, k1 + 1, step)]

    def snap(self, frame, division):
        """The nearest 1/division of a beat."""
        return self.frame_of(round(self.beat_of(frame) * division) / division)


def _fps(scene):
    return scene.render.fps / scene.render.fps_base


def sound_strip(scene):
    """The sequencer's first unmuted sound strip, or None."""
    ed = scene.sequence_editor
    if ed is None:
        return None
    sounds = [s for s in ed.sequences_all if s.type == 'SOUND' and not s.mute and s.sound]
    return min(sounds, key=lambda s: (s.frame_start, s.channel)) if sounds else None


def _fold(t, period):
    """The period within 2 % of the tracker's (in steps of 0.01 %) and the
    phase at which the onsets, folded over one period, bunch most tightly."""
    import numpy as np
    periods = period * (1.0 + 1e-4 * np.arange(-200, 201))
    phase = np.floor((t[None, :] / periods[:, None]) % 1.0 * 32).astype(int) % 32
    hist = np.zeros((len(periods), 32))
    np.add.at(hist, (np.repeat(np.arange(len(periods)), len(t)), phase.ravel()), 1)
    score = hist + np.roll(hist, 1, axis=1) + np.roll(hist, -1, axis=1)
    i, b = np.unravel_index(np.argmax(score), score.shape)
    return periods[i], (b + 0.5) / 32 * periods[i]


def _fit(times, period):
    """The line t = t0 + n * period through the onsets on the folded grid;
    the window grows so that a slightly wrong period cannot number the later
    onsets wrongly. Returns the period, t0 and the count of onsets on it."""
    import numpy as np
    t = np.asarray(times, dtype=float)
    period, t0 = _fold(t, period)
    span, kept = 8, 0
    while True:
        n = np.round((t - t0) / period)
        keep = (n <= span) & (np.abs(t - (t0 + n * period)) < period / 8)
        kept = int(keep.sum())
        if kept >= 4:
            period, t0 = np.polyfit(n[keep], t[keep], 1)
        if span > (t[-1] - t0) / period:
            return float(period), float(t0), kept
        span *= 2


def _rise(cs, rate, period, t0, window):
    """Over every beat: the energy in `window` seconds after it less the
    energy in as long before it (cs: cumulative energy of the samples)."""
    import numpy as np
    w = int(window * rate)
    first = t0 - period * math.floor(t0 / period)
    c = np.round((first + period * np.arange(int((len(cs) / rate - first) / period) + 1)) * rate).astype(int)
    c = c[(c - w >= 0) & (c + w < len(cs))]
    return float(np.sum(cs[c + w] - 2 * cs[c] + cs[c - w]))


def _place(mono, rate, period, t0):
    """The beats' phase from the energy: the tracker may have locked onto
    the off-beats, and an onset is reported later the softer its attack, so
    the beat goes where the energy rises most sharply within 40 ms."""
    import numpy as np
    cs = np.concatenate(([0.0], np.cumsum(np.asarray(mono, dtype=np.float64) ** 2)))
    if _rise(cs, rate, period, t0 + period / 2, 0.05) > _rise(cs, rate, period, t0, 0.05):
        t0 += period / 2
    shifts = np.arange(-160, 161) * 0.00025
    rises = [_rise(cs, rate, period, t0 + d, 0.02) for d in shifts]
    return t0 + float(shifts[int(np.argmax(rises))])


def detect(path):
    """(bpm, first beat in seconds of the file) of a sound file, or None
    when it has no clear beat. aubio's tracker gives the period, its onsets
    the phase; cached by the file's time and size."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    key = (path, st.st_mtime, st.st_size)
    if key in _detected:
        return _detected[key]
    import aubio
    result = None
    try:
        src = aubio.source(path, 0, HOP)
        rate = src.samplerate
        tempo = aubio.tempo("specdiff", 2 * HOP, HOP, rate)
        onset = aubio.onset("hfc", 2 * HOP, HOP, rate)
        # aubio reports an onset about two windows after it.
        onset.set_delay(4 * HOP)
        onset.set_minioi_s(0.05)
        beats, onsets, blocks = [], [], []
        while True:
            samples, read = src()
            blocks.append(samples[:read].copy())
            if tempo(samples)[0]:
                beats.append(tempo.get_last_s())
            if onset(samples)[0]:
                onsets.append(onset.get_last_s())
            if read < HOP:
                break
        seconds = src.duration / float(rate) if src.duration else (beats[-1] if beats else 0)
        if len(beats) >= 8 and len(onsets) >= 8:
            gaps = sorted(b - a for a, b in zip(beats, beats[1:]))
            period, t0, on_beat = _fit(onsets, gaps[len(gaps) // 2])
            if 60.0 / 250 <= period <= 60.0 / 40 and on_beat >= 0.25 * seconds / period:
                import numpy as np
                t0 = _place(np.concatenate(blocks), rate, period, t0)
                result = (60.0 / period, t0 - period * math.floor(t0 / period + 0.25))
    except RuntimeError:
        result = None
    _detected[key] = result
    return result


def grid(scene):
    """The grid in effect: the panel's override, else the one detected in
    the sequencer's sound; None without either."""
    s = scene.nivra_beat
    if s.override:
        return Grid(s.bpm, s.offset, s.beats_per_bar, scene.frame_start, _fps(scene), "override")
    strip = sound_strip(scene)
    if strip is None:
        return None
    found = detect(bpy.path.abspath(strip.sound.filepath, library=strip.sound.library))
    if found is None:
        return None
    bpm, first = found
    # The file starts at the strip's start; the demo's music at the scene's.
    first += (strip.frame_start - scene.frame_start) / _fps(scene)
    first -= 60.0 / bpm * math.floor(first * bpm / 60.0 + 0.25)
    return Grid(bpm, first, s.beats_per_bar, scene.frame_start, _fps(scene), "detected")


def add_to_timeline(doc, scene):
    """The override, as the timeline file's "beat" key."""
    s = scene.nivra_beat
    if s.override:
        doc["beat"] = {"bpm": s.bpm, "offset": s.offset, "beats_per_bar": s.beats_per_bar}


# ---- drawing ---------------------------------------------------------------------

def _draw():
    context = bpy.context
    scene, region = context.scene, context.region
    if scene is None or region is None or not scene.nivra_beat.show_grid:
        return
    g = grid(scene)
    if g is None:
        return
    import gpu
    from gpu_extras.batch import batch_for_shader
    v2d = region.view2d
    lo_x, lo_y = v2d.region_to_view(0, 0)
    hi_x, hi_y = v2d.region_to_view(region.width, region.height)
    beats, bars = [], []
    for frame, is_bar in g.lines(lo_x, hi_x):
        (bars if is_bar else beats).extend(((frame, lo_y), (frame, hi_y)))
    shader = gpu.shader.from_builtin('UNIFORM_COLOR')
    gpu.state.blend_set('ALPHA')
    for coords, colour in ((beats, (0.45, 0.75, 1.0, 0.18)), (bars, (0.45, 0.75, 1.0, 0.5))):
        if coords:
            batch = batch_for_shader(shader, 'LINES', {"pos": coords})
            shader.uniform_float("color", colour)
            batch.draw(shader)
    gpu.state.blend_set('NONE')


SPACES = ("SpaceDopeSheetEditor", "SpaceGraphEditor", "SpaceSequenceEditor")  # the timeline is a dope sheet


# ---- settings, operators, panel -----------------------------------------------------

class NivraBeatSettings(bpy.types.PropertyGroup):
    override: BoolProperty(name="Set the beat", default=False,
                           description="Use this tempo, first beat and bar instead of the ones found in the music; "
                                       "the export gives them to the demo")
    bpm: FloatProperty(name="BPM", default=120.0, min=1.0, max=1000.0, description="Beats per minute")
    offset: FloatProperty(name="First beat", default=0.0, min=-86400.0, max=86400.0, unit='TIME_ABSOLUTE',
                          description="Seconds of music (from the scene's first frame) to the first beat")
    beats_per_bar: IntProperty(name="Beats per bar", default=4, min=1, max=64)
    show_grid: BoolProperty(name="Show the beat grid", default=True,
                            description="Draw beats and bars over the timeline, dope sheet, graph editor and sequencer")


DIVISIONS = (('1', "Beat", "The nearest beat"), ('2', "Half", "The nearest half beat"),
             ('3', "Third", "The nearest third of a beat"), ('4', "Quarter", "The nearest quarter beat"))


class ANIM_OT_nivra_snap_to_beat(bpy.types.Operator):
    """Move the selected keyframes to the nearest beat (or part of one)"""
    bl_idname = "anim.nivra_snap_to_beat"
    bl_label = "Snap keys to the beat"
    bl_options = {'REGISTER', 'UNDO'}

    division: EnumProperty(name="To", items=DIVISIONS, default='1')

    def execute(self, context):
        g = grid(context.scene)
        if g is None:
            self.report({'ERROR'}, "no beat grid: the music has no clear beat and none is set")
            return {'CANCELLED'}
        moved = snap_selected_keys(context.scene, g, int(self.division))
        self.report({'INFO'}, "%d keys snapped at %.1f BPM" % (moved, g.bpm))
        return {'FINISHED'}


def _actions(scene):
    seen = set()
    for ob in scene.objects:
        for owner in (ob, ob.data):
            ad = getattr(owner, "animation_data", None) if owner is not None else None
            if ad and ad.action and ad.action.name not in seen:
                seen.add(ad.action.name)
                yield ad.action


def snap_selected_keys(scene, g, division):
    """Moves every selected key of the scene's actions, with its handles."""
    moved = 0
    for action in _actions(scene):
        for fc in action.fcurves:
            for kp in fc.keyframe_points:
                if not kp.select_control_point:
                    continue
                dx = g.snap(kp.co.x, division) - kp.co.x
                kp.co.x += dx
                kp.handle_left.x += dx
                kp.handle_right.x += dx
                moved += 1
            fc.update()
    return moved


class MARKER_OT_nivra_bar_markers(bpy.types.Operator):
    """Add a timeline marker at the start of every bar in the scene's range"""
    bl_idname = "marker.nivra_bar_markers"
    bl_label = "Markers at bar starts"
    bl_options = {'REGISTER', 'UNDO'}

    def execute(self, context):
        scene = context.scene
        g = grid(scene)
        if g is None:
            self.report({'ERROR'}, "no beat grid: the music has no clear beat and none is set")
            return {'CANCELLED'}
        added = 0
        for frame, is_bar in g.lines(scene.frame_start, scene.frame_end, max_lines=100000):
            if is_bar:
                bar = int(round(g.beat_of(frame))) // g.beats_per_bar
                scene.timeline_markers.new("bar %d" % bar, frame=int(round(frame)))
                added += 1
        self.report({'INFO'}, "%d bar markers" % added)
        return {'FINISHED'}


class RENDER_PT_nivra_beat(bpy.types.Panel):
    bl_label = "Beat"
    bl_space_type = 'PROPERTIES'
    bl_region_type = 'WINDOW'
    bl_context = "output"
    bl_parent_id = "RENDER_PT_nivra"

    def draw(self, context):
        s = context.scene.nivra_beat
        col = self.layout.column()
        g = grid(context.scene)
        col.label(text="%.1f BPM, %s" % (g.bpm, g.source) if g else "no clear beat in the music")
        col.prop(s, "override")
        sub = col.column()
        sub.enabled = s.override
        sub.prop(s, "bpm")
        sub.prop(s, "offset")
        col.prop(s, "beats_per_bar")
        col.prop(s, "show_grid")
        row = col.row()
        row.operator_menu_enum(ANIM_OT_nivra_snap_to_beat.bl_idname, "division", text="Snap keys")
        row.operator(MARKER_OT_nivra_bar_markers.bl_idname)


CLASSES = (NivraBeatSettings, ANIM_OT_nivra_snap_to_beat, MARKER_OT_nivra_bar_markers, RENDER_PT_nivra_beat)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.Scene.nivra_beat = PointerProperty(type=NivraBeatSettings)
    for name in SPACES:
        space = getattr(bpy.types, name)
        _handles.append((space, space.draw_handler_add(_draw, (), 'WINDOW', 'POST_VIEW')))


def unregister():
    while _handles:
        space, handle = _handles.pop()
        space.draw_handler_remove(handle, 'WINDOW')
    del bpy.types.Scene.nivra_beat
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)

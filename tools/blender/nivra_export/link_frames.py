# Which global frame of the demo shows a Blender scene's frame: the demo's
# frames are those of the scene whose sequencer holds the scene strips, and a
# scene shown by a strip is seen there from the strip's start on.
import bpy

from . import timeline


def scene_strips(timeline_scene):
    """The demo's strips of a sequencer scene, as the exporter writes them:
    (scene name, channel, global start, global end, scene frame at the start),
    in the demo's order."""
    ed = timeline_scene.sequence_editor
    if ed is None:
        return []
    found = []
    timeline._walk(ed, timeline.Plan(), found)
    out = []
    for s in found:
        if s.scene is None or s.scene == timeline_scene:
            continue
        source_start = s.scene.frame_start + int(round(s.frame_final_start - s.frame_start))
        out.append((s.scene.name, s.channel, s.frame_final_start, s.frame_final_end, source_start))
    out.sort(key=lambda t: (t[2], t[1]))
    return out


def shown_at(strips, frame):
    """The strip the player shows at a global frame: the highest channel, the
    earlier strip on a tie; None between strips."""
    best = None
    for st in strips:
        if st[2] <= frame < st[3] and (best is None or st[1] > best[1]):
            best = st
    return best


def through_strips(strips, name, frame):
    """The global frame at which the player shows frame `frame` of scene
    `name`, or None when no strip shows it there."""
    for st in strips:
        if st[0] != name:
            continue
        g = st[2] + (frame - st[4])
        if st[2] <= g < st[3] and shown_at(strips, g) is st:
            return g
    return None


def _same_demo(a, b, resolve):
    pa, pb = resolve(a), resolve(b)
    return pa is not None and pa == pb


def global_frame(scene, frame, resolve):
    """The demo's global frame for `frame` of `scene`, or None. `resolve`
    turns a scene into the absolute path of its demo (or None): a sequencer
    exported to the same demo is preferred when several show the scene."""
    if scene_strips(scene):
        return frame  # the scene holds the demo's timeline itself
    timelines = [s for s in bpy.data.scenes if s != scene and scene_strips(s)]
    showing = [s for s in timelines if any(st[0] == scene.name for st in scene_strips(s))]
    showing.sort(key=lambda s: not _same_demo(s, scene, resolve))
    if showing:
        return through_strips(scene_strips(showing[0]), scene.name, frame)
    if any(_same_demo(s, scene, resolve) for s in timelines):
        return None  # that demo's sequencer does not show this scene
    return frame  # a scene exported on its own: its frames are the demo's

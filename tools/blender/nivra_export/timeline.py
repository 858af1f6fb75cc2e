# What the .blend holds, as the importer's timeline file wants it: which
# Blender scenes become demo scenes, the strips, the camera cuts, the frame
# rate, the environment and whether there is music. Nothing here writes a file.
import os

import bpy


# The frame rates a demo plays at.
MIN_FPS, MAX_FPS = 1, 1000


class ExportError(Exception):
    """One clear message for Blender's report; nothing has been written."""


class DemoScene:
    def __init__(self, scene):
        self.scene = scene
        self.name = scene.name
        self.frame_start = scene.frame_start
        self.frame_end = scene.frame_end
        self.cuts = []  # (scene-local frame, camera object name), ascending
        self.env = ""   # absolute path of a Radiance .hdr, or ""


class Plan:
    def __init__(self):
        self.timeline_scene = None  # whose frames are the demo's global frames
        self.fps = 24.0
        self.frame_start = 1
        self.frame_end = 250
        self.scenes = []            # DemoScene, in demo order
        self.strips = []            # dicts in the timeline file's form
        self.has_music = False
        self.notes = []             # what the demo cannot hold, for the report


def scene_fps(scene):
    return scene.render.fps / scene.render.fps_base


def camera_cuts(scene):
    """Cuts from markers bound to cameras. Before the first such marker
    Blender shows that marker's camera; without any, the scene's camera."""
    marks = sorted((m.frame, m.camera.name) for m in scene.timeline_markers
                   if m.camera is not None and m.camera.type == 'CAMERA' and not m.camera.hide_render)
    if not marks:
        if scene.camera is None or scene.camera.type != 'CAMERA':
            return None
        return [(scene.frame_start, scene.camera.name)]
    cuts = []
    if marks[0][0] > scene.frame_start:
        cuts.append((scene.frame_start, marks[0][1]))
    for frame, name in marks:
        if cuts and cuts[-1][0] == frame:
            cuts[-1] = (frame, name)  # two markers on one frame: the later one is Blender's choice too
        else:
            cuts.append((frame, name))
    return cuts


def world_hdr(scene, notes):
    world = scene.world
    if world is None or not world.use_nodes or world.node_tree is None:
        return ""
    for node in world.node_tree.nodes:
        if node.type != 'TEX_ENVIRONMENT' or node.image is None:
            continue
        path = bpy.path.abspath(node.image.filepath, library=node.image.library)
        if not path.lower().endswith(".hdr"):
            notes.append("scene '%s': the world's environment '%s' is not a Radiance .hdr; "
                         "the demo has no environment map for it" % (scene.name, node.image.name))
            return ""
        if not os.path.isfile(path):
            notes.append("scene '%s': the world's environment file '%s' is not on disk; "
                         "the demo has no environment map for it" % (scene.name, path))
            return ""
        return os.path.abspath(path)
    return ""


def _demo_scene(plan, scene, by_name):
    ds = by_name.get(scene.name)
    if ds is not None:
        return ds
    ds = DemoScene(scene)
    ds.env = world_hdr(scene, plan.notes)
    by_name[scene.name] = ds
    plan.scenes.append(ds)
    return ds


def _cameras(ds):
    # Without a camera the importer frames the scene's objects itself, and
    # says so naming the scene.
    ds.cuts = camera_cuts(ds.scene) or []


def _muted(ed, strip):
    """A strip is silent and hidden when it or its channel (of the sequencer
    or of the meta strip holding it) is muted."""
    channels = getattr(ed, "channels", None)
    return strip.mute or (channels is not None and strip.channel < len(channels) and channels[strip.channel].mute)


def _type_name(strip):
    """The strip's type as Blender's sequencer names it (Speed, Cross, Text, ...)."""
    items = strip.bl_rna.properties["type"].enum_items
    return items[strip.type].name if strip.type in items else strip.type


def _walk(ed, plan, strips):
    """Sorts the sequencer's strips into scene strips (the top level's),
    music, and notes for the rest; meta strips are opened, sound in them
    plays as Blender mixes it."""
    def visit(sequences, meta):
        for s in sequences:
            if _muted(meta if meta is not None else ed, s):
                continue
            if s.type == 'META':
                visit(s.sequences, s)
            elif s.type == 'SOUND':
                plan.has_music = True
            elif s.type == 'SCENE' and meta is None:
                strips.append(s)
            elif s.type == 'SCENE':
                plan.notes.append("scene strip '%s' inside meta strip '%s' is left out: put it on the "
                                  "sequencer's top level" % (s.name, meta.name))
            else:
                plan.notes.append("%s strip '%s' is left out: the demo plays scene strips and sound"
                                  % (_type_name(s), s.name))
    visit(ed.sequences, None)


def _check_fps(scene):
    fps = scene_fps(scene)
    if not (MIN_FPS <= fps <= MAX_FPS):
        raise ExportError("scene '%s' runs at %g fps (Output Properties > Format > Frame Rate); a demo plays "
                          "at %d to %d fps" % (scene.name, fps, MIN_FPS, MAX_FPS))


def make_plan(timeline_scene):
    """Raises ExportError with one clear message when the .blend cannot be exported."""
    plan = Plan()
    plan.timeline_scene = timeline_scene
    _check_fps(timeline_scene)
    plan.fps = scene_fps(timeline_scene)
    ed = timeline_scene.sequence_editor
    strips = []
    if ed is not None:
        _walk(ed, plan, strips)
    strips.sort(key=lambda s: (s.frame_final_start, s.channel))
    by_name = {}
    if not strips:
        # No scene strips: the active scene alone, over its own range.
        ds = _demo_scene(plan, timeline_scene, by_name)
        _cameras(ds)
        plan.frame_start = timeline_scene.frame_start
        plan.frame_end = timeline_scene.frame_end
        plan.strips.append({"scene": 0, "channel": 1, "start": ds.frame_start,
                            "end": ds.frame_end + 1, "source_start": ds.frame_start})
    else:
        for s in strips:
            if s.scene is None:
                raise ExportError("scene strip '%s' shows no scene" % s.name)
            if s.scene == timeline_scene:
                raise ExportError("scene strip '%s' shows the scene that holds it ('%s')" % (s.name, s.scene.name))
            ds = _demo_scene(plan, s.scene, by_name)
            _cameras(ds)
            if s.scene_input != 'CAMERA':
                plan.notes.append("scene strip '%s' shows its scene's sequencer; the demo shows the "
                                  "scene's camera view" % s.name)
            if s.scene_camera is not None:
                plan.notes.append("scene strip '%s' overrides the camera with '%s'; the demo keeps the "
                                  "scene's own cameras" % (s.name, s.scene_camera.name))
            # The scene frame shown at a strip's first frame: its scene's start
            # plus what the strip's left handle trims off.
            source_start = s.scene.frame_start + int(round(s.frame_final_start - s.frame_start))
            plan.strips.append({"scene": ds.name, "channel": s.channel, "start": s.frame_final_start,
                                "end": s.frame_final_end, "source_start": source_start})
        plan.frame_start = timeline_scene.frame_start
        plan.frame_end = timeline_scene.frame_end
    for ds in plan.scenes:
        if abs(scene_fps(ds.scene) - plan.fps) > 1e-6:
            plan.notes.append("scene '%s' runs at %g fps; the demo plays every scene at %g fps"
                              % (ds.name, scene_fps(ds.scene), plan.fps))
    if len(plan.scenes) > 16:
        raise ExportError("%d scenes are used by scene strips; a demo holds at most 16" % len(plan.scenes))
    if len(plan.strips) > 64:
        raise ExportError("%d scene strips; a demo holds at most 64" % len(plan.strips))
    return plan


def timeline_json(plan, gltf_names, music_name):
    """The timeline file's object; paths are relative to the file."""
    scenes = []
    for ds, gltf in zip(plan.scenes, gltf_names):
        sc = {"name": ds.name, "gltf": gltf, "frame_start": ds.frame_start, "frame_end": ds.frame_end}
        if ds.cuts:
            sc["cuts"] = [{"frame": f, "camera": c} for f, c in ds.cuts]
        if ds.env:
            sc["env"] = ds.env
        scenes.append(sc)
    out = {"fps": plan.fps, "frame_start": plan.frame_start, "frame_end": plan.frame_end,
           "scenes": scenes, "strips": plan.strips}
    if music_name:
        out["music"] = music_name
    return out

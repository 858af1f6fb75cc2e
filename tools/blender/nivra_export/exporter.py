# One export: glTF files and music into a private temporary directory, a
# timeline file beside them, nivra-import over it, then the demo and its music
# put in place by rename so that a running player never sees half a file.
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time

import bpy

from . import bake, beat, gltf_patch, live_link, motion, world
from .timeline import ExportError, make_plan, timeline_json

IMPORTER = "nivra-import"
NOTE_PREFIX = "nivra-import: note: "
LIGHTING_GUESS = 'Lighting Mode "Standard"'


class Result:
    def __init__(self):
        self.ok = False
        self.error = ""   # the one message of a failed export
        self.lines = []   # the importer's output, line by line
        self.notes = []   # what the demo cannot hold, each once
        self.seconds = 0.0
        self.bakes = 0      # materials baked (not taken from earlier exports)
        self.demo_path = ""
        self.music_path = ""
        self.work_dir = ""  # the private temporary directory (gone after the export)


def find_importer(preferred):
    """The importer named in the preferences, else beside the add-on, else on PATH."""
    if preferred:
        path = bpy.path.abspath(preferred)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        raise ExportError("the importer set in the add-on's preferences ('%s') is not an executable file" % path)
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in (here, os.path.dirname(here)):
        path = os.path.join(folder, IMPORTER)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(IMPORTER)
    if found:
        return found
    raise ExportError("%s not found: set its path in the add-on's preferences, put it beside the add-on, "
                      "or on PATH" % IMPORTER)


def music_path_for(demo_path):
    """The development player's first choice beside a demo: its own name with .ogg."""
    return os.path.splitext(demo_path)[0] + ".ogg"


def _open_temp_beside(path):
    folder = os.path.dirname(path)
    try:
        return tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".tmp")
    except OSError as e:
        raise ExportError("cannot write in folder '%s': %s" % (folder, e.strerror or e))


def _place(source, entry, target):
    """Copies `source` into the open temporary file `entry` ([fd, path]) and
    renames it over `target`."""
    fd, temp = entry
    entry[0] = None  # the file object below owns the descriptor now
    try:
        with os.fdopen(fd, "wb") as out, open(source, "rb") as src:
            shutil.copyfileobj(src, out, 1 << 20)
            out.flush()
            os.fsync(out.fileno())
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, target)
    except OSError as e:
        raise ExportError("cannot write '%s': %s" % (target, e.strerror or e))


def _export_gltf(context, ds, path, settings, notes, result_bakes):
    window = context.window
    previous = window.scene if window else None
    frame = ds.scene.frame_current
    baked = swap = None
    try:
        if window:
            window.scene = ds.scene
        view_layer = window.view_layer if window else ds.scene.view_layers[0]
        # A scene that was not shown since its objects changed holds stale
        # world matrices, and the exporter reads them: re-evaluating every
        # object through the now active view layer writes them back.
        for obj in ds.scene.objects:
            obj.update_tag()
        view_layer.update()
        swap = bake.prepare(context, ds.scene, settings.bake_materials, settings.bake_size, notes)
        result_bakes[0] += swap.baked
        frames, worlds, lenses = motion.sample(ds.scene, context.evaluated_depsgraph_get)
        baked = motion.bake(ds.scene, frames, worlds)
        view_layer.update()
        ds.scene.frame_set(frame)
        override = {"scene": ds.scene, "view_layer": view_layer}
        with context.temp_override(**override):
            result = bpy.ops.export_scene.gltf(
                filepath=path, export_format='GLB', use_active_scene=True, use_selection=False,
                use_visible=False, use_renderable=False, use_active_collection=False,
                export_cameras=True, export_lights=True, export_apply=True, export_animations=True,
                export_frame_range=True, export_force_sampling=True, export_nla_strips=False,
                export_skins=True, export_morph=True, export_yup=True, will_save_settings=False,
                # Lighting Mode "Unitless": W / (4 pi) candela and the sun's
                # strength as lux, which the importer shows as Blender does.
                convert_lighting_mode='COMPAT', check_existing=False)
    except RuntimeError as e:
        raise ExportError("scene '%s': Blender's glTF exporter failed: %s" % (ds.name, _without_path(e, path)))
    finally:
        if baked is not None:
            baked.restore()
        if swap is not None:
            swap.restore()
        if window and previous is not None:
            window.scene = previous
        ds.scene.frame_set(frame)
    if 'FINISHED' not in result:
        raise ExportError("scene '%s': Blender's glTF exporter did not finish" % ds.name)
    _patch_gltf(ds.scene, path, frames, lenses)


def _without_path(error, path):
    """An error's text without the private temporary file it may name."""
    text = str(error).strip()
    for p in (path, os.path.dirname(path)):
        text = text.replace(p, "the scene's glTF file")
    return text


def _lens_frames(scene, cam_obj, frames, lens):
    """Per-frame vertical field of view of a camera whose lens changes; None when it does not."""
    data = cam_obj.data
    if data.type != 'PERSP' or not lens or all(v == lens[0] for v in lens):
        return None
    r = scene.render
    aspect = (r.resolution_x * r.pixel_aspect_x) / max(r.resolution_y * r.pixel_aspect_y, 1e-9)
    fovs = [gltf_patch.vertical_fov(data, max(l, 1e-3), sw, sh, aspect) for l, sw, sh in lens]
    return frames, fovs


def _patch_gltf(scene, path, frames, lenses):
    changes = []
    for obj in scene.objects:
        if obj.type == 'CAMERA':
            keyed = _lens_frames(scene, obj, frames, lenses.get(obj.name))
            if keyed:
                changes.append((obj.name, keyed))
    base = scene.render.fps_base
    if not changes and abs(base - 1.0) < 1e-9:
        return
    try:
        doc, binary = gltf_patch.read_glb(path)
        for name, (frames, fovs) in changes:
            index = gltf_patch.camera_index(doc, name)
            if index is not None:
                gltf_patch.add_fov_animation(doc, binary, index, frames, fovs, scene.render.fps)
        if abs(base - 1.0) >= 1e-9:
            gltf_patch.scale_key_times(doc, binary, base)
        gltf_patch.write_glb(path, doc, binary)
    except (OSError, ValueError, KeyError, IndexError, struct.error) as e:
        raise ExportError("scene '%s': cannot complete Blender's glTF file: %s"
                          % (scene.name, _without_path(e, path)))


def _mixdown(context, scene, path):
    window = context.window
    previous = window.scene if window else None
    try:
        if window:
            window.scene = scene
        with context.temp_override(scene=scene):
            result = bpy.ops.sound.mixdown(filepath=path, check_existing=False, container='OGG',
                                           codec='VORBIS', format='F32', bitrate=192, accuracy=1024)
    except RuntimeError as e:
        raise ExportError("the sound mixdown failed: %s" % str(e).strip())
    finally:
        if window and previous is not None:
            window.scene = previous
    if 'FINISHED' not in result or not os.path.isfile(path):
        raise ExportError("the sound mixdown wrote no file")


def display_path(path):
    """A path as the artist sees it: relative to the .blend once it is saved."""
    return bpy.path.relpath(path) if bpy.data.filepath else path


def _renamer(work, plan, names, demo_path):
    """Turns the private temporary files the importer names into what they are in Blender."""
    pairs = [(os.path.join(work, "out.demo"), display_path(demo_path)),
             (os.path.join(work, "timeline.json"), "the sequencer's timeline"),
             (os.path.join(work, "music.ogg"), "the sound mixdown")]
    for ds, name in zip(plan.scenes, names):
        pairs.append((os.path.join(work, name), "scene '%s'" % ds.name))
    pairs += [(os.path.basename(a), b) for a, b in pairs]
    pairs.append((work + os.sep, ""))

    def rename(line):
        for a, b in pairs:
            line = line.replace(a, b)
        return line
    return rename


def _run_importer(importer, timeline, output, result, rename):
    try:
        proc = subprocess.run([importer, timeline, "-o", output], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=600)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise ExportError("cannot run %s: %s" % (importer, e))
    # The importer cannot tell Blender's lighting modes apart and guesses
    # "Standard" for strong lights; this export chose "Unitless" itself.
    stdout = [rename(l) for l in proc.stdout.splitlines() if LIGHTING_GUESS not in l]
    stderr = [rename(l) for l in proc.stderr.splitlines()]
    result.lines = [l for l in stdout + stderr if l.strip()]
    for line in stdout:
        if line.startswith(NOTE_PREFIX):
            note = line[len(NOTE_PREFIX):]
            if note not in result.notes:
                result.notes.append(note)
    if proc.returncode != 0:
        errors = [l for l in stderr if l.strip()]
        raise ExportError(errors[-1] if errors else "%s failed (exit status %d)" % (importer, proc.returncode))


def export_demo(context, demo_path, importer_preference=""):
    """Exports the active scene's timeline to `demo_path`. Returns a Result;
    on failure nothing beside the demo has changed."""
    result = Result()
    t0 = time.monotonic()
    # The glTF exporter steps through frames; none of that is the artist's scrubbing.
    live_link.suspended += 1
    work = None
    temps = []
    try:
        given = demo_path
        demo_path = live_link.demo_file(given)
        if not given:
            raise ExportError("no demo path: choose where the demo goes")
        if not demo_path:
            raise ExportError("the demo path '%s' is relative to the .blend file: save the .blend first, "
                              "or choose a full path" % given)
        importer = find_importer(importer_preference)
        plan = make_plan(context.scene)
        result.notes.extend(plan.notes)
        demo_temp = list(_open_temp_beside(demo_path))
        temps.append(demo_temp)
        work = result.work_dir = tempfile.mkdtemp(prefix="nivra-export-")
        names = []
        bakes = [0]
        for i, ds in enumerate(plan.scenes):
            name = "scene_%d.glb" % i
            _export_gltf(context, ds, os.path.join(work, name), context.scene.nivra, result.notes, bakes)
            names.append(name)
        result.bakes = bakes[0]
        music = ""
        if plan.has_music:
            music = "music.ogg"
            _mixdown(context, plan.timeline_scene, os.path.join(work, music))
        timeline = os.path.join(work, "timeline.json")
        doc = timeline_json(plan, names, music)
        world.add_to_timeline(doc, plan, result.notes)
        beat.add_to_timeline(doc, plan.timeline_scene)
        with open(timeline, "w") as f:
            json.dump(doc, f, indent=1)
        out = os.path.join(work, "out.demo")
        _run_importer(importer, timeline, out, result, _renamer(work, plan, names, demo_path))
        if music:
            result.music_path = music_path_for(demo_path)
            music_temp = list(_open_temp_beside(result.music_path))
            temps.append(music_temp)
            # The importer copies the music beside its output as scene.ogg.
            _place(os.path.join(work, "scene.ogg"), music_temp, result.music_path)
        _place(out, demo_temp, demo_path)
        result.demo_path = demo_path
        reload_error = live_link.request_reload(demo_path)
        if reload_error:
            result.notes.append(reload_error)
        result.ok = True
    except ExportError as e:
        result.error = str(e).replace(work + os.sep, "") if work else str(e)
    finally:
        for fd, temp in temps:
            if fd is not None:
                os.close(fd)
            if os.path.exists(temp):
                os.unlink(temp)
        if work:
            shutil.rmtree(work, ignore_errors=True)
        live_link.suspended -= 1
        result.seconds = time.monotonic() - t0
    return result

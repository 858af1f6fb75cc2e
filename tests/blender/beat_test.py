# The beat grid in headless Blender: a test-made .blend with a 128 BPM click
# track as its sound strip; the grid found in it, keys snapped to beats and
# their parts exactly, markers at bar starts, the panel's override winning and
# carried into the timeline file, and a sine giving no grid.
import json
import math
import os
import struct
import sys
import wave

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402

FPS = 24
BPM = 128.0
FIRST = 0.1  # seconds into the file


def write_wav(path, seconds, clicks, rate=44100):
    period = 60.0 / BPM
    data = []
    for i in range(int(seconds * rate)):
        t = i / rate
        if clicks:
            since = (t - FIRST) % period if t >= FIRST else 1.0
            v = 0.8 * math.exp(-since / 0.02) * math.sin(2 * math.pi * 1500 * since) + 0.003 * math.sin(
                2 * math.pi * 110 * t)
        else:
            v = 0.5 * math.sin(2 * math.pi * 440 * t)
        data.append(struct.pack("<h", int(32000 * v)))
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(data))


def body(c):
    tmp = H.temp_dir("beat")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    beat = addon.beat
    clicks, sine = os.path.join(tmp, "clicks.wav"), os.path.join(tmp, "sine.wav")
    write_wav(clicks, 20.0, True)
    write_wav(sine, 12.0, False)

    scene = bpy.context.scene
    scene.render.fps, scene.render.fps_base = FPS, 1.0
    scene.frame_start, scene.frame_end = 1, 20 * FPS
    ed = scene.sequence_editor_create()
    strip = ed.sequences.new_sound("music", clicks, 1, 1)

    g = beat.grid(scene)
    if not c.check(g is not None, "the click track has a beat grid"):
        return
    c.near(g.bpm, BPM, 0.5, "tempo of the click track")
    c.near(g.first_beat, FIRST, 0.015, "first beat of the click track")
    c.check(g.source == "detected", "the grid is the detected one")
    worst = max(abs(g.beat_of(1 + (FIRST + k * 60 / BPM) * FPS) - k) for k in range(40)) * 60 / g.bpm
    c.check(worst < 0.015, "beats within 15 ms of the clicks (worst %.1f ms)" % (1000 * worst))
    c.check(len(beat._handles) == 3, "draw handlers on the dope sheet/timeline, graph editor and sequencer")
    lines = g.lines(1, 1 + 4 * FPS)
    c.check(len(lines) >= 8 and lines[0][1] and not lines[1][1], "grid lines with bars first: %r" % lines[:3])

    # Keys on an object, all selected but one; snapped to beats, then thirds.
    ob = bpy.data.objects.new("Keyed", None)
    scene.collection.objects.link(ob)
    frames = [10.0, 23.0, 37.0, 60.0]
    for f in frames:
        ob.location.x = f
        ob.keyframe_insert("location", index=0, frame=f)
    fc = ob.animation_data.action.fcurves[0]
    for kp in fc.keyframe_points:
        kp.select_control_point = kp.co.x != 60.0
    for division, want_div in (('1', 1), ('3', 3), ('4', 4), ('2', 2)):
        before = [kp.co.x for kp in fc.keyframe_points]
        result = bpy.ops.anim.nivra_snap_to_beat(division=division)
        c.check('FINISHED' in result, "snap %s finished" % division)
        for kp, was in zip(fc.keyframe_points, before):
            if not kp.select_control_point:
                c.check(kp.co.x == was, "an unselected key stays at %g" % was)
                continue
            b = g.beat_of(kp.co.x) * want_div
            c.check(abs(b - round(b)) < 1e-4, "key at %.4f is on a 1/%d beat (%.6f)" % (kp.co.x, want_div, b))
            c.check(abs(kp.co.x - g.snap(was, want_div)) < 1e-4, "snap 1/%d moves %.3f to the nearest" % (want_div, was))
            c.check(abs(kp.co.x - was) <= 60.0 / g.bpm * FPS / want_div / 2 + 1e-4, "moved at most half a step")

    # Markers at bar starts over the scene's range.
    result = bpy.ops.marker.nivra_bar_markers()
    c.check('FINISHED' in result, "bar markers finished")
    marks = sorted((m.frame, m.name) for m in scene.timeline_markers)
    bars_in_range = int((20 - FIRST) * g.bpm / 60 / 4) + 1
    c.check(abs(len(marks) - bars_in_range) <= 1, "%d bar markers for %d bars" % (len(marks), bars_in_range))
    c.check(marks and marks[0][1] == "bar 0" and marks[0][0] == round(g.frame_of(0)), "first marker: %r" % marks[:2])

    # The override wins and goes into the timeline file.
    s = scene.nivra_beat
    s.override, s.bpm, s.offset, s.beats_per_bar = True, 90.0, 0.5, 3
    g2 = beat.grid(scene)
    c.check(g2.source == "override" and g2.bpm == 90.0 and g2.beats_per_bar == 3, "the override wins")
    c.near(g2.frame_of(1), 1 + (0.5 + 60 / 90.0) * FPS, 1e-6, "the override's beat 1")
    doc = {}
    beat.add_to_timeline(doc, scene)
    c.check(doc.get("beat") == {"bpm": 90.0, "offset": 0.5, "beats_per_bar": 3}, "timeline key: %s" % json.dumps(doc))
    # Exported, the demo carries it as the first scene's scalar tracks.
    cam = bpy.data.objects.new("Cam", bpy.data.cameras.new("Cam"))
    scene.collection.objects.link(cam)
    scene.camera = cam
    demo = os.path.join(tmp, "beat.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}, "the scene exports")
    status, out, err = H.run([H.tool("nivra-inspect"), demo, "--at", "1"])
    for line in ('scene scalar "beat_bpm" 90', 'scene scalar "beat_offset" 0.5', 'scene scalar "beats_per_bar" 3'):
        c.check(line in out, "the demo holds %s: %s" % (line, out + err))
    s.override = False
    doc = {}
    beat.add_to_timeline(doc, scene)
    c.check("beat" not in doc, "no timeline key without the override")

    # A sine: no grid, and the operators say so.
    strip.sound = bpy.data.sounds.load(sine)
    c.check(beat.grid(scene) is None, "a sine has no beat grid")
    try:
        bpy.ops.anim.nivra_snap_to_beat(division='1')
        c.check(False, "snapping without a grid fails")
    except RuntimeError as e:
        c.check("no beat grid" in str(e), "the snap says why: %s" % e)


H.main(body)

# The test .blend, made from nothing: two scenes placed in the sequencer on
# two channels (overlapping), a cut by camera-bound markers, an armature-skinned
# mesh, a shape-key animation, a keyed camera with an animated lens, a point
# light and a sun, a world with a test-made .hdr and a sound strip (and two
# scene strips the demo leaves out: one muted, one on a muted channel).
import math
import os
import struct
import wave

import bpy

FPS = 24
WIDTH, HEIGHT = 1280, 720


def write_hdr(path, w=16, h=8):
    """A flat (not run-length coded) Radiance file: a sky brighter at the top."""
    rows = []
    for y in range(h):
        for x in range(w):
            v = 0.2 + 2.0 * (h - y) / h
            exp = math.frexp(v)[1]
            m = v / math.ldexp(1.0, exp) * 256.0
            rows.append(struct.pack("BBBB", int(m * 0.6), int(m * 0.8), int(m), exp + 128))
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (h, w))
        f.write(b"".join(rows))


def write_wav(path, seconds, rate=22050):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 330 * i / rate)))
                               for i in range(int(seconds * rate))))


def setup_scene(scene, start, end):
    scene.render.fps = FPS
    scene.render.fps_base = 1.0
    scene.render.resolution_x = WIDTH
    scene.render.resolution_y = HEIGHT
    scene.frame_start = start
    scene.frame_end = end


def link(scene, obj):
    scene.collection.objects.link(obj)
    return obj


def look_at(obj, target):
    direction = obj.location - target
    obj.rotation_euler = direction.to_track_quat('Z', 'Y').to_euler()


def camera(scene, name, location, target, lens=35.0):
    from mathutils import Vector
    cam = link(scene, bpy.data.objects.new(name, bpy.data.cameras.new(name)))
    cam.location = location
    look_at(cam, Vector(target))
    cam.data.lens = lens
    cam.data.clip_start = 0.1
    cam.data.clip_end = 200.0
    return cam


def box_mesh(name, sx, sy, zs):
    """A closed tube of square rings at the heights `zs`."""
    verts, faces = [], []
    for z in zs:
        verts += [(-sx, -sy, z), (sx, -sy, z), (sx, sy, z), (-sx, sy, z)]
    for r in range(len(zs) - 1):
        a, b = 4 * r, 4 * (r + 1)
        for i in range(4):
            j = (i + 1) % 4
            faces.append((a + i, a + j, b + j, b + i))
    faces.append((3, 2, 1, 0))
    n = 4 * (len(zs) - 1)
    faces.append((n, n + 1, n + 2, n + 3))
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(verts, [], faces)
    mesh.update()
    return mesh


def skinned(scene):
    arm_data = bpy.data.armatures.new("RigData")
    rig = link(scene, bpy.data.objects.new("Rig", arm_data))
    rig.location = (3.0, 0.0, 0.0)
    bpy.context.window.scene = scene
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode='EDIT')
    b0 = arm_data.edit_bones.new("Lower")
    b0.head, b0.tail = (0, 0, 0), (0, 0, 1)
    b1 = arm_data.edit_bones.new("Upper")
    b1.head, b1.tail = (0, 0, 1), (0, 0, 2)
    b1.parent = b0
    b1.use_connect = True
    bpy.ops.object.mode_set(mode='OBJECT')
    zs = [0.0, 0.5, 1.0, 1.5, 2.0]
    body = link(scene, bpy.data.objects.new("Arm", box_mesh("ArmMesh", 0.2, 0.2, zs)))
    body.parent = rig
    lower, upper = body.vertex_groups.new(name="Lower"), body.vertex_groups.new(name="Upper")
    for i, z in enumerate(zs):
        w = min(max(z - 0.5, 0.0), 1.0)  # all Lower below 0.5, all Upper from 1.5
        ids = list(range(4 * i, 4 * i + 4))
        if w < 1.0:
            lower.add(ids, 1.0 - w, 'REPLACE')
        if w > 0.0:
            upper.add(ids, w, 'REPLACE')
    mod = body.modifiers.new("Armature", 'ARMATURE')
    mod.object = rig
    pose = rig.pose.bones["Upper"]
    pose.rotation_mode = 'XYZ'
    pose.rotation_euler = (0, 0, 0)
    pose.keyframe_insert("rotation_euler", frame=1)
    pose.rotation_euler = (math.radians(70), 0, 0)
    pose.keyframe_insert("rotation_euler", frame=60)
    return rig, body


def shape_keyed(scene):
    blob = link(scene, bpy.data.objects.new("Blob", box_mesh("BlobMesh", 0.5, 0.5, [0.0, 1.0])))
    blob.location = (-3.0, 0.0, 0.0)
    blob.shape_key_add(name="Basis")
    up = blob.shape_key_add(name="Up")
    for i in range(4, 8):
        up.data[i].co.z += 1.0
    up.value = 0.0
    up.keyframe_insert("value", frame=1)
    up.value = 1.0
    up.keyframe_insert("value", frame=60)
    return blob


def build(folder):
    """Builds the .blend's data in the running session (the factory scene
    becomes the sequencer's scene); returns the paths of the .hdr and .wav."""
    hdr = os.path.join(folder, "sky.hdr")
    wav = os.path.join(folder, "tone.wav")
    write_hdr(hdr)
    write_wav(wav, 4.5)

    main = bpy.context.scene
    main.name = "Main"
    for obj in list(main.objects):
        bpy.data.objects.remove(obj)
    setup_scene(main, 1, 95)

    alpha = bpy.data.scenes.new("Alpha")
    setup_scene(alpha, 1, 60)
    cam_a = camera(alpha, "CamA", (0.0, -10.0, 3.0), (0, 0, 1))
    cam_a.keyframe_insert("location", frame=1)
    cam_a.location = (-2.0, -9.0, 4.0)
    cam_a.keyframe_insert("location", frame=60)
    cam_a.data.keyframe_insert("lens", frame=1)
    cam_a.data.lens = 70.0
    cam_a.data.keyframe_insert("lens", frame=60)
    cam_b = camera(alpha, "CamB", (8.0, -6.0, 4.0), (0, 0, 1), lens=50.0)
    alpha.camera = cam_a
    alpha.timeline_markers.new("A", frame=1).camera = cam_a
    alpha.timeline_markers.new("B", frame=30).camera = cam_b
    lamp = link(alpha, bpy.data.objects.new("Lamp", bpy.data.lights.new("Lamp", 'POINT')))
    lamp.location = (3.0, 2.0, 4.0)
    lamp.data.energy = 500.0
    sun = link(alpha, bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", 'SUN')))
    sun.rotation_euler = (math.radians(40), math.radians(15), math.radians(30))
    sun.data.energy = 3.0
    skinned(alpha)
    shape_keyed(alpha)
    mover = link(alpha, bpy.data.objects.new("Mover", box_mesh("MoverMesh", 0.4, 0.4, [0.0, 0.8])))
    mover.location = (0.0, 3.0, 0.0)
    mover.keyframe_insert("location", frame=1)
    mover.keyframe_insert("rotation_euler", frame=1)
    mover.location = (1.0, 4.0, 1.0)
    mover.rotation_euler = (0.0, 0.0, math.radians(90))
    mover.keyframe_insert("location", frame=60)
    mover.keyframe_insert("rotation_euler", frame=60)

    world = bpy.data.worlds.new("Sky")
    world.use_nodes = True
    nodes = world.node_tree.nodes
    env = nodes.new("ShaderNodeTexEnvironment")
    env.image = bpy.data.images.load(hdr)
    world.node_tree.links.new(env.outputs["Color"], nodes["Background"].inputs["Color"])
    alpha.world = world

    beta = bpy.data.scenes.new("Beta")
    setup_scene(beta, 10, 50)
    camera(beta, "CamC", (6.0, 6.0, 3.0), (0, 0, 0), lens=28.0)
    beta.camera = beta.objects["CamC"]
    spinner = link(beta, bpy.data.objects.new("Spinner", box_mesh("SpinnerMesh", 1.0, 0.3, [0.0, 0.6])))
    spinner.rotation_euler = (0, 0, 0)
    spinner.keyframe_insert("rotation_euler", frame=10)
    spinner.rotation_euler = (0, 0, math.radians(180))
    spinner.keyframe_insert("rotation_euler", frame=50)
    sun2 = link(beta, bpy.data.objects.new("Sun2", bpy.data.lights.new("Sun2", 'SUN')))
    sun2.rotation_euler = (math.radians(-30), 0, 0)
    spot = link(beta, bpy.data.objects.new("Spot", bpy.data.lights.new("Spot", 'SPOT')))
    spot.location = (0.0, -3.0, 3.0)  # the demo's lights have no cone: a note

    bpy.context.window.scene = main
    ed = main.sequence_editor_create()
    ed.sequences.new_scene("StripA", alpha, 1, 1)   # frames 1..60
    strip_b = ed.sequences.new_scene("StripB", beta, 2, 50)  # frames 50..90, then trimmed
    strip_b.frame_offset_start = 5
    ed.sequences.new_sound("Tone", wav, 3, 1)
    # Muted, or on a muted channel: not part of the demo.
    ed.sequences.new_scene("Muted", beta, 5, 1).mute = True
    ed.sequences.new_scene("OnMutedChannel", beta, 4, 1)
    ed.channels[4].mute = True
    return hdr, wav

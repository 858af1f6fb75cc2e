# Motion that Blender's glTF exporter does not write by itself (a Track To
# camera with a driven lens, Child Of, Follow Path, a driver, an NLA strip
# with an offset, a bone parent): the demo's matrices against Blender's
# evaluation, and the .blend as it was after the export.
import math
import os
import sys

import bpy
import mathutils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene as S  # noqa: E402

TOL = 1e-3
FRAMES = [1, 9, 17, 28, 40]
MESH_Y_UP = ((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1))
MOVERS = ["Child", "Follower", "Driven", "Strip", "OnBone"]


def mesh(scene, name, location):
    obj = S.link(scene, bpy.data.objects.new(name, S.box_mesh(name + "Mesh", 0.3, 0.2, [0.0, 0.5])))
    obj.location = location
    return obj


def build():
    scene = bpy.context.scene
    scene.name = "Motion"
    for obj in list(scene.objects):
        bpy.data.objects.remove(obj)
    S.setup_scene(scene, 1, 40)

    target = S.link(scene, bpy.data.objects.new("Target", None))
    target.location = (0, 0, 0)
    target.keyframe_insert("location", frame=1)
    target.location = (4, 3, 1)
    target.keyframe_insert("location", frame=40)

    cam = S.camera(scene, "Cam", (0, -10, 3), (0, 0, 0))
    scene.camera = cam
    track = cam.constraints.new('TRACK_TO')
    track.target = target
    track.track_axis, track.up_axis = 'TRACK_NEGATIVE_Z', 'UP_Y'
    lens = cam.data.driver_add("lens").driver
    lens.type, lens.expression = 'SCRIPTED', "30 + frame"

    child = mesh(scene, "Child", (1, 0, 0))
    child.constraints.new('CHILD_OF').target = target

    curve = bpy.data.curves.new("PathCurve", 'CURVE')
    curve.dimensions = '3D'
    spline = curve.splines.new('POLY')
    spline.points.add(2)
    for p, co in zip(spline.points, [(-4, 2, 0, 1), (0, 5, 2, 1), (4, 2, 0, 1)]):
        p.co = co
    curve.use_path = True
    curve.path_duration = 40
    curve.eval_time = 0
    curve.keyframe_insert("eval_time", frame=1)
    curve.eval_time = 40
    curve.keyframe_insert("eval_time", frame=40)
    S.link(scene, bpy.data.objects.new("Path", curve))
    follower = mesh(scene, "Follower", (0, 0, 0))
    follow = follower.constraints.new('FOLLOW_PATH')
    follow.target = scene.objects["Path"]
    follow.use_curve_follow = True

    driven = mesh(scene, "Driven", (-3, 0, 0))
    spin = driven.driver_add("rotation_euler", 2).driver
    spin.type, spin.expression = 'SCRIPTED', "frame * 0.1"

    strip_obj = mesh(scene, "Strip", (0, -2, 0))
    strip_obj.keyframe_insert("location", frame=1)
    strip_obj.location = (0, -2, 3)
    strip_obj.keyframe_insert("location", frame=20)
    action = strip_obj.animation_data.action
    strip_obj.animation_data.action = None
    track_nla = strip_obj.animation_data.nla_tracks.new()
    track_nla.strips.new("Lift", 15, action)  # plays frames 1-20 of its action from frame 15

    rig = S.link(scene, bpy.data.objects.new("Rig", bpy.data.armatures.new("RigData")))
    rig.location = (2, -3, 0)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode='EDIT')
    bone = rig.data.edit_bones.new("Arm")
    bone.head, bone.tail = (0, 0, 0), (0, 0, 1)
    bpy.ops.object.mode_set(mode='OBJECT')
    pose = rig.pose.bones["Arm"]
    pose.rotation_mode = 'XYZ'
    pose.keyframe_insert("rotation_euler", frame=1)
    pose.rotation_euler = (math.radians(80), 0, 0)
    pose.keyframe_insert("rotation_euler", frame=40)
    on_bone = mesh(scene, "OnBone", (0, 0, 0))
    on_bone.parent = rig
    on_bone.parent_type = 'BONE'
    on_bone.parent_bone = "Arm"

    # Placed by a constraint but never moving: one fixed transform.
    still = mesh(scene, "Still", (0, 0, 0))
    still.constraints.new('COPY_LOCATION').target = S.link(scene, bpy.data.objects.new("Anchor", None))
    scene.objects["Anchor"].location = (-2, 4, 1)
    return scene


def snapshot(scene):
    """What the export must leave as it was."""
    out = {"actions": sorted(a.name for a in bpy.data.actions)}
    for obj in scene.objects:
        anim = obj.animation_data
        out[obj.name] = (obj.parent.name if obj.parent else None, obj.parent_type, obj.rotation_mode,
                         tuple(obj.location), tuple(obj.rotation_euler), [c.mute for c in obj.constraints],
                         anim.action.name if anim and anim.action else None,
                         [d.mute for d in anim.drivers] if anim else None, anim.use_nla if anim else None)
    return out


def body(c):
    tmp = H.temp_dir("motion")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    scene = build()
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, "motion.blend"))
    scene.frame_set(1)
    before = snapshot(scene)
    demo = os.path.join(tmp, "motion.demo")
    result = bpy.ops.export_scene.nivra_demo(filepath=demo)
    c.check(result == {'FINISHED'}, "export finished (%s)" % addon.last_result.error)
    print("export took %.2f s" % addon.last_result.seconds)
    c.check(snapshot(scene) == before, "the .blend is as it was: %s\n%s" % (snapshot(scene), before))
    j = H.inspect_json(demo)
    c.check(len(j["scenes"][0]["camera"]["fov_keys"]) > 2, "the driven lens becomes field-of-view keys")

    # Placed by a constraint but never moving: one key. The others move: a key per frame.
    scene.frame_set(1)
    dg = bpy.context.evaluated_depsgraph_get()
    for name in MOVERS + ["Still"]:
        want = H.column_major(scene.objects[name].evaluated_get(dg).matrix_world @ mathutils.Matrix(MESH_Y_UP))
        draw = min(j["scenes"][0]["draws"], key=lambda d: H.max_diff(d["keys"][0]["m"], want))
        keys = len(draw["keys"])
        c.check(keys == 1 if name == "Still" else keys > 1, "%s has %d keys" % (name, keys))
    still_want = None
    for f in FRAMES:
        scene.frame_set(f)
        dg = bpy.context.evaluated_depsgraph_get()
        at = H.inspect_at(demo, f)
        cam = scene.camera.evaluated_get(dg)
        view = H.column_major(cam.matrix_world.inverted())
        c.check(H.max_diff(at["camera"], view) <= TOL,
                "frame %d: the camera's view differs by %.3g" % (f, H.max_diff(at["camera"], view)))
        proj = cam.calc_matrix_camera(dg, x=S.WIDTH, y=S.HEIGHT)
        c.near(at["fov"], 2.0 * math.atan(1.0 / proj[1][1]), 1e-4, "frame %d: field of view" % f)
        for name in MOVERS + ["Still"]:
            want = H.column_major(scene.objects[name].evaluated_get(dg).matrix_world @ mathutils.Matrix(MESH_Y_UP))
            best = min(H.max_diff(d, want) for d in at["draws"])
            c.check(best <= TOL, "frame %d: %s's matrix off by %.3g" % (f, name, best))
            if name == "Still":
                still_want = still_want or want
                c.check(H.max_diff(want, still_want) <= 1e-6, "frame %d: Still does not move in Blender" % f)


H.main(body)

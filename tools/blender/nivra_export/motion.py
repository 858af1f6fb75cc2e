# Motion as Blender evaluates it. Blender's glTF exporter writes an object's
# own keys and parent, but not what constraints, drivers, NLA strips or a bone
# parent make of them. Before each scene's export the objects moved so are
# sampled on every frame of the scene's range and given plain keys of those
# world transforms (or one fixed transform when they never move); afterwards
# every setting touched is put back, so the artist's file is as it was.
import bpy

# Matrix elements that differ by less than this are the same pose.
STILL = 1e-6


def _own_motion(obj):
    """Whether something besides the object's own keys places it."""
    if obj.parent is not None and obj.parent_type != 'OBJECT':
        return True  # a bone, vertex or lattice parent
    if any(not c.mute and c.influence > 0.0 for c in obj.constraints):
        return True
    anim = obj.animation_data
    if anim is None:
        return False
    if any(not d.mute for d in anim.drivers):
        return True
    return anim.use_nla and any(not t.mute and len(t.strips) for t in anim.nla_tracks)


def _skinned(obj):
    # Its vertices follow the skin's joints; its node's transform is not drawn.
    return any(m.type == 'ARMATURE' and m.object is not None for m in getattr(obj, "modifiers", []))


def sample(scene, depsgraph_of):
    """World matrices of every object of `scene` and the lens of every
    camera, on each frame of its range: {name: [Matrix]}, {name: [lens data]}.
    `depsgraph_of()` returns the evaluated depsgraph after a frame change."""
    frames = list(range(scene.frame_start, scene.frame_end + 1))
    # Only what the keys below or a lens need: stepping through the frames
    # costs a scene evaluation each.
    wanted = set()
    for o in scene.objects:
        if _own_motion(o) and not _skinned(o):
            wanted.add(o)
            if o.parent is not None:
                wanted.add(o.parent)
        elif o.type == 'CAMERA' and o.data.animation_data is not None:
            wanted.add(o)
    objects = list(wanted)
    if not objects:
        return frames, {}, {}
    worlds = {o.name: [] for o in objects}
    lenses = {o.name: [] for o in objects if o.type == 'CAMERA'}
    for f in frames:
        scene.frame_set(f)
        dg = depsgraph_of()
        for o in objects:
            ev = o.evaluated_get(dg)
            worlds[o.name].append(ev.matrix_world.copy())
            if o.name in lenses:
                d = ev.data
                lenses[o.name].append((d.lens, d.sensor_width, d.sensor_height))
    return frames, worlds, lenses


def moves(mats):
    first = mats[0]
    return any(max(abs(a - b) for ra, rb in zip(m, first) for a, b in zip(ra, rb)) > STILL for m in mats[1:])


class Baked:
    """The settings of the objects given plain keys, to put back."""

    def __init__(self):
        self.saved = []    # (object, dict of settings)
        self.actions = []  # the temporary actions

    def restore(self):
        for obj, s in reversed(self.saved):
            anim = obj.animation_data
            if s["anim"] is None:
                obj.animation_data_clear()
            else:
                anim.action = s["action"]
                anim.use_nla = s["use_nla"]
                for d, mute in zip(anim.drivers, s["drivers"]):
                    d.mute = mute
            for c, mute in zip(obj.constraints, s["constraints"]):
                c.mute = mute
            if obj.parent != s["parent"]:
                obj.parent = s["parent"]
            if s["parent"] is not None:
                obj.parent_type = s["parent_type"]
                obj.parent_bone = s["parent_bone"]
            obj.matrix_parent_inverse = s["parent_inverse"]
            for key in TRANSFORM:
                setattr(obj, key, s[key])
        for action in self.actions:
            bpy.data.actions.remove(action)
        self.saved, self.actions = [], []


TRANSFORM = ("rotation_mode", "location", "rotation_quaternion", "rotation_euler", "rotation_axis_angle",
             "scale", "delta_location", "delta_rotation_euler", "delta_rotation_quaternion", "delta_scale")


def _save(obj):
    anim = obj.animation_data
    s = {"anim": anim, "parent": obj.parent, "parent_type": obj.parent_type, "parent_bone": obj.parent_bone,
         "parent_inverse": obj.matrix_parent_inverse.copy(),
         "constraints": [c.mute for c in obj.constraints]}
    if anim is not None:
        s.update(action=anim.action, use_nla=anim.use_nla, drivers=[d.mute for d in anim.drivers])
    for key in TRANSFORM:
        v = getattr(obj, key)
        s[key] = v if isinstance(v, str) else v.copy() if hasattr(v, "copy") else tuple(v)
    return s


def _key(action, path, index, frames, values):
    curve = action.fcurves.new(path, index=index)
    curve.keyframe_points.add(len(frames))
    flat = []
    for f, v in zip(frames, values):
        flat += [f, v]
    curve.keyframe_points.foreach_set("co", flat)
    for k in curve.keyframe_points:
        k.interpolation = 'LINEAR'
    curve.update()


def bake(scene, frames, worlds):
    """Gives every object that something besides its keys places plain keys of
    its evaluated world transform. Returns a Baked to restore afterwards."""
    baked = Baked()
    try:
        for obj in scene.objects:
            if not _own_motion(obj) or _skinned(obj):
                continue
            mats = worlds[obj.name]
            baked.saved.append((obj, _save(obj)))
            for c in obj.constraints:
                c.mute = True
            anim = obj.animation_data
            if anim is not None:
                for d in anim.drivers:
                    d.mute = True
                anim.use_nla = False
                anim.action = None
            if obj.parent is not None and obj.parent_type != 'OBJECT':
                obj.parent = None
            obj.delta_location = (0, 0, 0)
            obj.delta_rotation_quaternion = (1, 0, 0, 0)
            obj.delta_rotation_euler = (0, 0, 0)
            obj.delta_scale = (1, 1, 1)
            obj.rotation_mode = 'QUATERNION'
            parent = obj.parent
            # The parent keeps its world (it is baked too when it needs it),
            # so the keys are the world seen through it.
            if parent is not None:
                inverse = obj.matrix_parent_inverse
                bases = [(pw @ inverse).inverted_safe() @ w for pw, w in zip(worlds[parent.name], mats)]
            else:
                bases = mats
            parts = [m.decompose() for m in bases]
            if not moves(bases):
                loc, rot, scale = parts[0]
                obj.location, obj.rotation_quaternion, obj.scale = loc, rot, scale
                continue
            for i in range(1, len(parts)):  # the shorter way between keys
                parts[i][1].make_compatible(parts[i - 1][1])
            action = bpy.data.actions.new("nivra_motion_" + obj.name)
            baked.actions.append(action)
            if anim is None:
                anim = obj.animation_data_create()
            anim.action = action
            for k in range(3):
                _key(action, "location", k, frames, [p[0][k] for p in parts])
                _key(action, "scale", k, frames, [p[2][k] for p in parts])
            for k in range(4):
                _key(action, "rotation_quaternion", k, frames, [p[1][k] for p in parts])
    except Exception:
        baked.restore()
        raise
    return baked

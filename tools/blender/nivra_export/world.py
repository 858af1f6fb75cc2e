# What a scene's world and colour management give the demo, as timeline
# keys the importer reads: the Background strength (and its animation) as
# the environment's light and background strengths, a Mapping node's turn
# about Z in front of the environment texture, and the view transform.
import math

VIEWS = ("Standard", "Filmic")


def _background(world):
    """The Background node that feeds the world output, or None."""
    tree = world.node_tree
    for node in tree.nodes:
        if node.type == 'OUTPUT_WORLD' and node.is_active_output:
            for link in node.inputs["Surface"].links:
                if link.from_node.type == 'BACKGROUND':
                    return link.from_node
    return None


def _fcurve(owner, path, index=0):
    anim = getattr(owner, "animation_data", None)
    if anim is None or anim.action is None:
        return None
    for c in anim.action.fcurves:
        if c.data_path == path and c.array_index == index:
            return c
    return None


def _sampled(curve, scene, constant):
    """[[frame, value], ...] on every frame of the scene when keyed, else one key."""
    if curve is None:
        return [[scene.frame_start, float(constant)]]
    return [[f, float(curve.evaluate(f))] for f in range(scene.frame_start, scene.frame_end + 1)]


def _strength_tracks(scene, world, notes):
    bg = _background(world)
    if bg is None:
        return {}
    socket = bg.inputs["Strength"]
    if socket.is_linked:
        notes.append("scene '%s': the world's Background strength is driven by nodes; 1 is taken" % scene.name)
        return {}
    path = 'nodes["%s"].inputs[%d].default_value' % (bg.name, list(bg.inputs).index(socket))
    keys = _sampled(_fcurve(world.node_tree, path), scene, socket.default_value)
    # Blender's Background strength scales what the sky lights and what it shows alike.
    return {"env_light_strength": keys, "env_bg_strength": keys}


def _mapping_turn(scene, world, notes):
    """Radians about Z that the Mapping node before the environment texture turns the lookup by."""
    for node in world.node_tree.nodes:
        if node.type != 'TEX_ENVIRONMENT' or node.image is None:
            continue
        links = node.inputs["Vector"].links
        if not links or links[0].from_node.type != 'MAPPING':
            return 0.0
        mapping = links[0].from_node
        rot = mapping.inputs["Rotation"]
        if rot.is_linked:
            notes.append("scene '%s': the world's Mapping rotation is driven by nodes; it is left out" % scene.name)
            return 0.0
        x, y, z = rot.default_value
        if abs(x) > 1e-6 or abs(y) > 1e-6:
            notes.append("scene '%s': the world's Mapping turns about X or Y; only its turn about Z is kept"
                         % scene.name)
        path = 'nodes["%s"].inputs[%d].default_value' % (mapping.name, list(mapping.inputs).index(rot))
        if _fcurve(world.node_tree, path, 2) is not None:
            notes.append("scene '%s': the world's Mapping rotation is animated; the map is turned as on the "
                         "current frame" % scene.name)
        # Point and Vector rotate the lookup; Texture rotates the texture (the inverse).
        return -z if mapping.vector_type == 'TEXTURE' else z
    return 0.0


def _view(scene, notes):
    vs = scene.view_settings
    if vs.view_transform not in VIEWS:
        notes.append("scene '%s': the view transform '%s' is not carried; the demo uses Standard"
                     % (scene.name, vs.view_transform))
    if scene.display_settings.display_device != "sRGB":
        notes.append("scene '%s': the display '%s' is not carried; the demo shows sRGB"
                     % (scene.name, scene.display_settings.display_device))
    if vs.use_curve_mapping:
        notes.append("scene '%s': the view's curves are not carried" % scene.name)
    view = {"transform": vs.view_transform if vs.view_transform in VIEWS else "Standard",
            "exposure": float(vs.exposure), "gamma": float(vs.gamma)}
    if view["transform"] == "Filmic":
        view["look"] = vs.look
    elif vs.look != "None":
        notes.append("scene '%s': the look '%s' is carried with Filmic only" % (scene.name, vs.look))
    tracks = {}
    for name, prop in (("view_exposure", "exposure"), ("view_gamma", "gamma")):
        curve = _fcurve(scene, "view_settings." + prop)
        if curve is not None:
            tracks[name] = _sampled(curve, scene, 0.0)
    return view, tracks


def scene_keys(scene, has_env, notes):
    """The timeline keys of one scene's world and colour management."""
    keys = {}
    tracks = {}
    world = scene.world
    if world is not None and world.use_nodes and world.node_tree is not None:
        tracks.update(_strength_tracks(scene, world, notes))
        if has_env:
            turn = _mapping_turn(scene, world, notes)
            if abs(turn) > 1e-9:
                keys["env_turn"] = math.remainder(turn, 2.0 * math.pi)
    keys["view"], view_tracks = _view(scene, notes)
    tracks.update(view_tracks)
    if tracks:
        keys["tracks"] = tracks
    return keys


def add_to_timeline(doc, plan, notes):
    """Adds every scene's world and colour-management keys to the timeline
    object; what they cannot carry goes to `notes`, each once."""
    found = []
    for ds, sc in zip(plan.scenes, doc["scenes"]):
        for key, value in scene_keys(ds.scene, "env" in sc, found).items():
            if key == "tracks":
                sc.setdefault("tracks", {}).update(value)
            else:
                sc[key] = value
    notes.extend(n for n in dict.fromkeys(found) if n not in notes)

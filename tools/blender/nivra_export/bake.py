# Materials that are more than a Principled BSDF with image textures (mixes
# of shaders, ramps, noise, ...) come out of Blender's glTF exporter as plain
# white. Their base colour, roughness and metallic are baked with Cycles on
# the object's active UV map and handed to the exporter as a Principled
# material of the same name, for the length of one scene's export. Each
# channel is baked as emission from a copy of the material whose shaders are
# replaced by emission of that channel, so that mixes weigh it as Blender
# mixes the shaders. Bakes are kept for the session, keyed by the material's
# content, the mesh and the size: an unchanged material is not baked again.
# Where a material is not baked (an object without UVs, baking turned off, a
# failed bake) a Principled material of its Viewport Display colour, metallic
# and roughness stands in, and a note says so.
import array
import hashlib

import bpy
import numpy

from .timeline import ExportError

# What Blender's glTF exporter reads from a Principled BSDF's inputs.
PLAIN_NODES = {'TEX_IMAGE', 'NORMAL_MAP', 'UVMAP', 'TEX_COORD', 'MAPPING', 'SEPARATE_RGB', 'SEPARATE_COLOR',
               'REROUTE', 'VERTEX_COLOR'}

# Each shader's inputs for (base colour, metallic, roughness): an input name
# or a fixed value.
SHADERS = {
    'BSDF_PRINCIPLED': ("Base Color", "Metallic", "Roughness"),
    'BSDF_DIFFUSE': ("Color", 0.0, 1.0),
    'BSDF_GLOSSY': ("Color", 1.0, "Roughness"),
    'BSDF_ANISOTROPIC': ("Color", 1.0, "Roughness"),
}
CHANNELS = ("base", "metallic", "roughness")

cache = {}  # content key -> {channel: image name, or a value for a uniform channel}


def _output(tree):
    outs = [n for n in tree.nodes if n.type == 'OUTPUT_MATERIAL']
    for n in outs:
        if n.is_active_output:
            return n
    return outs[0] if outs else None


def needs_bake(mat):
    """True when the exporter cannot read the material's look from its nodes."""
    if mat is None or not mat.use_nodes or mat.node_tree is None or mat.library is not None:
        return False
    out = _output(mat.node_tree)
    if out is None or not out.inputs["Surface"].is_linked:
        return False
    shader = out.inputs["Surface"].links[0].from_node
    if shader.type != 'BSDF_PRINCIPLED':
        return True
    seen, todo = set(), [shader]
    while todo:
        node = todo.pop()
        for sock in node.inputs:
            for link in sock.links:
                up = link.from_node
                if up.name in seen:
                    continue
                seen.add(up.name)
                if up.type not in PLAIN_NODES:
                    return True
                todo.append(up)
    return False


SKIP = {"rna_type", "name", "label", "location", "width", "width_hidden", "height", "select", "dimensions",
        "show_options", "show_preview", "hide", "show_texture", "use_custom_color", "color"}


def _values(thing):
    out = []
    for p in thing.bl_rna.properties:
        if p.identifier in SKIP or p.type not in {'BOOLEAN', 'INT', 'FLOAT', 'ENUM', 'STRING'}:
            continue
        v = getattr(thing, p.identifier, None)
        out.append((p.identifier, tuple(v) if hasattr(v, "__len__") and not isinstance(v, str) else v))
    return out


def _socket_value(sock):
    v = getattr(sock, "default_value", None)
    return tuple(v) if hasattr(v, "__len__") and not isinstance(v, str) else v


def _hash_tree(h, tree, depth=0):
    for node in sorted(tree.nodes, key=lambda n: n.name):
        h.update(repr((node.name, node.bl_idname, _values(node))).encode())
        for sock in list(node.inputs) + list(node.outputs):  # a Value node keeps its value on its output
            h.update(repr((sock.identifier, _socket_value(sock))).encode())
        ramp = getattr(node, "color_ramp", None)
        if ramp is not None:
            h.update(repr((ramp.interpolation, ramp.color_mode, ramp.hue_interpolation,
                           [(e.position, tuple(e.color)) for e in ramp.elements])).encode())
        mapping = getattr(node, "mapping", None)
        if mapping is not None and hasattr(mapping, "curves"):
            h.update(repr([[tuple(p.location) for p in c.points] for c in mapping.curves]).encode())
        image = getattr(node, "image", None)
        if image is not None:
            h.update(repr((image.name, image.filepath, image.is_dirty)).encode())
        group = getattr(node, "node_tree", None)
        if group is not None and depth < 16:
            _hash_tree(h, group, depth + 1)
    for link in tree.links:
        h.update(repr((link.from_node.name, link.from_socket.identifier, link.to_node.name,
                       link.to_socket.identifier)).encode())


def content_key(mat, obj, size):
    """What the bake depends on: the nodes and their settings (node groups
    included), the links, the mesh's vertices and UVs, the size."""
    h = hashlib.sha1()
    tree = mat.node_tree
    _hash_tree(h, tree)
    mesh = obj.data
    co = array.array('f', bytes(12 * len(mesh.vertices)))
    mesh.vertices.foreach_get("co", co)
    h.update(mesh.name.encode())
    h.update(co.tobytes())
    uv = mesh.uv_layers.active
    if uv is not None:
        data = array.array('f', bytes(8 * len(uv.data)))
        uv.data.foreach_get("uv", data)
        h.update(uv.name.encode())
        h.update(data.tobytes())
    if _uses_object_space(tree):
        h.update(repr(obj.matrix_world[:]).encode())
    h.update(repr(size).encode())
    return h.hexdigest()


def _uses_object_space(tree):
    return any(n.type in ('TEX_COORD', 'NEW_GEOMETRY') for n in tree.nodes)


def _emission_copy(mat, channel):
    """A copy of `mat` whose shaders emit one channel as a colour."""
    copy = mat.copy()
    copy.name = ".nivra_bake_" + channel
    tree = copy.node_tree
    k = CHANNELS.index(channel)
    for node in list(tree.nodes):
        if node.type in SHADERS:
            source = SHADERS[node.type][k]
        elif node.type.startswith('BSDF_') or node.type in ('EMISSION', 'SUBSURFACE_SCATTERING'):
            source = ("Color", 0.0, "Roughness")[k]
            if isinstance(source, str) and source not in node.inputs:
                source = (1.0, 0.0, 0.5)[k]
        else:
            continue
        emit = tree.nodes.new("ShaderNodeEmission")
        emit.inputs["Strength"].default_value = 1.0
        if isinstance(source, str) and source in node.inputs:
            sock = node.inputs[source]
            if sock.is_linked:
                tree.links.new(sock.links[0].from_socket, emit.inputs["Color"])
            else:
                v = sock.default_value
                emit.inputs["Color"].default_value = tuple(v) if hasattr(v, "__len__") else (v, v, v, 1.0)
        else:
            v = source if not isinstance(source, str) else 1.0
            emit.inputs["Color"].default_value = (v, v, v, 1.0)
        for link in list(node.outputs[0].links) if node.outputs else []:
            tree.links.new(emit.outputs[0], link.to_socket)
        tree.nodes.remove(node)
    return copy


def _uniform(image):
    """The value of a channel the same on every baked texel, else None; the
    texels outside the UV islands are made opaque."""
    px = numpy.empty(len(image.pixels), dtype=numpy.float32)
    image.pixels.foreach_get(px)
    px = px.reshape(-1, 4)
    covered = px[px[:, 3] > 0.5, :3]
    px[:, 3] = 1.0
    image.pixels.foreach_set(px.ravel())
    if len(covered) == 0 or numpy.ptp(covered, axis=0).max() > 1e-3:
        return None
    return [float(v) for v in covered[0]]


class Swap:
    """The scene's baked materials in place of their originals, to put back."""

    def __init__(self):
        self.slots = []      # (slot, original material)
        self.renamed = []    # (original material, its name)
        self.materials = []  # the temporary Principled materials
        self.names = {}      # a renamed original's temporary name -> its own
        self.baked = 0       # bakes run (not taken from the cache)

    def restore(self):
        for slot, mat in reversed(self.slots):
            slot.material = mat
        for mat in self.materials:
            bpy.data.materials.remove(mat)
        for mat, name in self.renamed:
            mat.name = name
        self.slots, self.materials, self.renamed, self.names = [], [], [], {}


def _bake_channel(context, scene, obj, mat, channel, size):
    # Texels the bake does not reach stay transparent, so that a channel is
    # seen uniform by the texels it covers.
    image = bpy.data.images.new(".nivra_bake_%s_%s" % (mat.name, channel), size, size, alpha=True,
                                float_buffer=False)
    image.generated_color = (0.0, 0.0, 0.0, 0.0)
    image.colorspace_settings.name = 'sRGB' if channel == "base" else 'Non-Color'
    copy = _emission_copy(mat, channel)
    node = copy.node_tree.nodes.new("ShaderNodeTexImage")
    node.image = image
    for n in copy.node_tree.nodes:
        n.select = False
    node.select = True
    copy.node_tree.nodes.active = node
    slots = [s for s in obj.material_slots if s.material == mat]
    for s in slots:
        s.material = copy
    layer = context.view_layer
    selected = [o for o in layer.objects if o.select_get()]
    active = layer.objects.active
    hidden = obj.hide_render  # the demo draws it all the same
    try:
        obj.hide_render = False
        for o in selected:
            o.select_set(False)
        obj.select_set(True)
        layer.objects.active = obj
        bpy.ops.object.bake(type='EMIT', width=size, height=size, margin=4, use_clear=False,
                            target='IMAGE_TEXTURES', use_selected_to_active=False)
    except RuntimeError as e:
        bpy.data.images.remove(image)
        raise ExportError("material '%s' on object '%s': Cycles could not bake it: %s"
                          % (mat.name, obj.name, str(e).strip()))
    finally:
        obj.hide_render = hidden
        obj.select_set(False)
        for o in selected:
            o.select_set(True)
        layer.objects.active = active
        for s in slots:
            s.material = mat
        bpy.data.materials.remove(copy)
    return image


def _bake(context, scene, obj, mat, size):
    render = scene.render
    cy = scene.cycles
    saved = (render.engine, cy.samples, cy.device, cy.use_denoising)
    render.engine = 'CYCLES'
    # Four samples smooth the texel edges; emission needs no more. Without a
    # denoiser in Blender's build, a denoising bake leaves the image black.
    cy.samples = 4
    cy.device = 'CPU'
    cy.use_denoising = False
    out = {}
    try:
        for channel in CHANNELS:
            image = _bake_channel(context, scene, obj, mat, channel, size)
            flat = _uniform(image)
            if flat is not None and channel != "base":
                out[channel] = flat[0]
                bpy.data.images.remove(image)
            else:
                image.pack()
                out[channel] = image.name
    finally:
        render.engine, cy.samples, cy.device, cy.use_denoising = saved
    return out


def _principled(mat, baked):
    new = bpy.data.materials.new(".nivra_baked")
    new.use_nodes = True
    tree = new.node_tree
    bsdf = next(n for n in tree.nodes if n.type == 'BSDF_PRINCIPLED')
    for channel, socket in zip(CHANNELS, ("Base Color", "Metallic", "Roughness")):
        v = baked[channel]
        if isinstance(v, float):
            bsdf.inputs[socket].default_value = v
            continue
        tex = tree.nodes.new("ShaderNodeTexImage")
        tex.image = bpy.data.images[v]
        tree.links.new(tex.outputs["Color"], bsdf.inputs[socket])
    new.blend_method = mat.blend_method
    new.use_backface_culling = mat.use_backface_culling
    return new


def _images_exist(baked):
    return all(isinstance(v, float) or v in bpy.data.images for v in baked.values())


def _note(notes, text):
    if text not in notes:  # a material in several scenes
        notes.append(text)


def _flat(mat):
    """A Principled material of the material's Viewport Display settings."""
    new = bpy.data.materials.new(".nivra_flat")
    new.use_nodes = True
    bsdf = next(n for n in new.node_tree.nodes if n.type == 'BSDF_PRINCIPLED')
    bsdf.inputs["Base Color"].default_value = tuple(mat.diffuse_color)
    bsdf.inputs["Metallic"].default_value = mat.metallic
    bsdf.inputs["Roughness"].default_value = mat.roughness
    new.use_backface_culling = mat.use_backface_culling
    return new


FLAT = "the demo draws it in its Viewport Display colour"


def _put(swap, mat, new, slots, suffix=""):
    """`new` in place of `mat` in `slots`, under the material's own name (the
    first one put takes it; another gets `suffix`)."""
    swap.materials.append(new)
    name = swap.names.get(mat.name, mat.name)
    if mat.name not in swap.names:
        swap.renamed.append((mat, name))
        mat.name = ".nivra_original " + name
        swap.names[mat.name] = name
        new.name = name
    else:
        new.name = name + suffix
    for slot in slots:
        swap.slots.append((slot, mat))
        slot.material = new


def prepare(context, scene, enabled, size, notes):
    """Puts baked Principled materials in place of the scene's procedural
    ones (flat ones where they cannot be baked); returns a Swap to restore
    after the export."""
    swap = Swap()
    users = {}
    for obj in scene.objects:
        if obj.type != 'MESH':
            continue
        for slot in obj.material_slots:
            if needs_bake(slot.material):
                users.setdefault(slot.material.name, (slot.material, []))[1].append((obj, slot))
    try:
        for name, (mat, uses) in sorted(users.items()):
            with_uv = [(o, s) for o, s in uses if o.data.uv_layers.active is not None]
            without = [(o, s) for o, s in uses if o.data.uv_layers.active is None]
            baked = None
            if not enabled:
                _note(notes, "material '%s' is a node setup the demo cannot read and baking is off (Output "
                             "Properties > nivra); %s" % (name, FLAT))
            elif not with_uv:
                _note(notes, "material '%s' is baked on its object's UV map and '%s' has none; %s"
                      % (name, uses[0][0].name, FLAT))
            else:
                obj = with_uv[0][0]
                key = content_key(mat, obj, size)
                baked = cache.get(key)
                if baked is None or not _images_exist(baked):
                    try:
                        baked = cache[key] = _bake(context, scene, obj, mat, size)
                        swap.baked += 1
                    except ExportError as e:
                        baked = None
                        _note(notes, "%s; %s" % (e, FLAT))
            if baked is None:
                _put(swap, mat, _flat(mat), [s for _, s in uses])
                continue
            _put(swap, mat, _principled(mat, baked), [s for _, s in with_uv])
            for o, _ in without:
                _note(notes, "material '%s' is baked on its object's UV map and '%s' has none; the demo draws "
                             "it there in its Viewport Display colour, as material '%s (no UV map)'" % (name, o.name, name))
            if without:
                _put(swap, mat, _flat(mat), [s for _, s in without], " (no UV map)")
    except Exception:
        swap.restore()
        raise
    return swap

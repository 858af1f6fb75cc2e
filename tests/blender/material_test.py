# A procedural material (a Mix Shader over a ColorRamp) on a UV-mapped cube
# and on cubes without UVs: the first is baked and plays in its Blender
# colour, the others get one note each and their Viewport Display colour; a
# second export bakes nothing, a changed material is baked again, baking can
# be turned off, and the .blend's materials are as they were.
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H  # noqa: E402
import blend_scene as S  # noqa: E402

RAMP_AT = 0.25                    # the Value node fed to the ramp
RAMP = ((0.0, (0.0, 0.0, 0.0)), (1.0, (1.0, 0.4, 0.2)))
OTHER = (0.1, 0.3, 0.9)
MIX = 0.4                         # of OTHER
CODES = 10                        # rendered colour against the reference, 8-bit codes
RES = (160, 90)


def srgb(v):
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def expected_base():
    lo, hi = RAMP[0][1], RAMP[1][1]
    ramp = [a + (b - a) * RAMP_AT for a, b in zip(lo, hi)]
    return [(1 - MIX) * r + MIX * o for r, o in zip(ramp, OTHER)]


def procedural(name):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    first = nodes["Principled BSDF"]
    first.inputs["Roughness"].default_value = 0.5
    value = nodes.new("ShaderNodeValue")
    value.outputs[0].default_value = RAMP_AT
    ramp = nodes.new("ShaderNodeValToRGB")
    for element, (pos, col) in zip(ramp.color_ramp.elements, RAMP):
        element.position, element.color = pos, col + (1.0,)
    links.new(value.outputs[0], ramp.inputs["Fac"])
    links.new(ramp.outputs["Color"], first.inputs["Base Color"])
    second = nodes.new("ShaderNodeBsdfPrincipled")
    second.inputs["Base Color"].default_value = OTHER + (1.0,)
    second.inputs["Roughness"].default_value = 0.5
    mix = nodes.new("ShaderNodeMixShader")
    mix.inputs["Fac"].default_value = MIX
    links.new(first.outputs[0], mix.inputs[1])
    links.new(second.outputs[0], mix.inputs[2])
    links.new(mix.outputs[0], nodes["Material Output"].inputs["Surface"])
    # Viewport Display: what stands in where the material is not baked.
    mat.diffuse_color = tuple(expected_base()) + (1.0,)
    mat.metallic, mat.roughness = 0.0, 0.5
    return mat


def plain(name, colour):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    bsdf = mat.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = tuple(colour) + (1.0,)
    bsdf.inputs["Roughness"].default_value = 0.5
    return mat


def build():
    scene = bpy.context.scene
    scene.name = "Paint"
    S.setup_scene(scene, 1, 2)
    scene.render.resolution_x, scene.render.resolution_y = RES
    for obj in list(scene.objects):
        bpy.data.objects.remove(obj)
    bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0, 0, 0))  # with a UV map
    cube = bpy.context.active_object
    cube.name = "Painted"
    cube.data.materials.append(procedural("Procedural"))
    bare = S.link(scene, bpy.data.objects.new("Bare", S.box_mesh("BareMesh", 0.5, 0.5, [0.0, 1.0])))
    bare.location = (6, 6, 0)
    bare.data.materials.append(procedural("NoUV"))
    # Sharing the baked material without UVs of its own.
    also = S.link(scene, bpy.data.objects.new("AlsoBare", S.box_mesh("AlsoBareMesh", 0.5, 0.5, [0.0, 1.0])))
    also.location = (-6, 6, 0)
    also.data.materials.append(cube.data.materials[0])
    scene.camera = S.camera(scene, "Cam", (0, -6, 0), (0, 0, 0), lens=50)
    sun = S.link(scene, bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", 'SUN')))
    sun.rotation_euler = (1.5708, 0, 0)  # shining along +Y, onto the face the camera sees
    sun.data.energy = 2.0
    return scene, cube


def centre(c, demo, tag):
    png = demo + ".png"
    status, out, err = H.run([H.tool("nivra_devrel"), "-w", "--res", "%dx%d" % RES, "--screenshot", png, demo])
    if not c.check(status == 0 and os.path.isfile(png), "%s: the player renders (%s)" % (tag, err[-300:])):
        return [0, 0, 0]
    image = bpy.data.images.load(png)
    w, h = image.size
    px = image.pixels[:]
    at = 4 * ((h // 2) * w + w // 2)
    got = [round(255 * v) for v in px[at:at + 3]]
    bpy.data.images.remove(image)
    return got


def body(c):
    if not os.environ.get("DISPLAY"):
        c.check(False, "the material test needs a display (run the tests under tools/xvfb.sh)")
        return
    tmp = H.temp_dir("material")
    addon = H.install_addon(os.path.join(tmp, "scripts"))
    scene, cube = build()
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tmp, "paint.blend"))
    materials = sorted(m.name for m in bpy.data.materials)
    demo = os.path.join(tmp, "paint.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=demo) == {'FINISHED'}, "export (%s)" % addon.last_result.error)
    r = addon.last_result
    print("first export (one bake at %d px): %.2f s" % (scene.nivra.bake_size, r.seconds))
    c.check(r.bakes == 1, "one material baked: %d" % r.bakes)
    notes = [n for n in r.notes if "'NoUV'" in n]
    c.check(len(notes) == 1 and "'Bare'" in notes[0] and "UV" in notes[0] and "Viewport Display" in notes[0],
            "one note for the cube without UVs: %s" % r.notes)
    notes = [n for n in r.notes if "'Procedural'" in n]
    c.check(len(notes) == 1 and "'AlsoBare'" in notes[0] and "'Procedural (no UV map)'" in notes[0],
            "one note for the object without UVs sharing the baked material: %s" % r.notes)
    c.check(sorted(m.name for m in bpy.data.materials) == materials, "the .blend's materials are as they were")
    c.check(cube.material_slots[0].material.name == "Procedural", "the cube keeps its material")
    got = centre(c, demo, "baked")

    # Blender's own bake, read at the centre of the face the camera sees.
    baked = [i for i in bpy.data.images if i.name.startswith(".nivra_bake_Procedural_base")]
    if c.check(len(baked) == 1, "the bake is kept for the next export"):
        want = [srgb(v) for v in expected_base()]
        uv = cube.data.uv_layers.active.data
        face = min(cube.data.polygons, key=lambda p: p.normal.y)  # the -Y face
        u = sum(uv[i].uv[0] for i in face.loop_indices) / 4
        v = sum(uv[i].uv[1] for i in face.loop_indices) / 4
        w, h = baked[0].size
        at = 4 * (int(v * h) * w + int(u * w))
        texel = baked[0].pixels[at:at + 3]
        c.check(H.max_diff(texel, want) <= 2 / 255, "baked texel %s, Blender's mix %s" % (list(texel), want))

    # The same cube in a plain Principled of that colour: the reference render.
    again = os.path.join(tmp, "again.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=again) == {'FINISHED'}, "second export")
    print("second export (nothing to bake): %.2f s" % addon.last_result.seconds)
    c.check(addon.last_result.bakes == 0, "the second export bakes nothing: %d" % addon.last_result.bakes)
    cube.material_slots[0].material = plain("Reference", expected_base())
    reference = os.path.join(tmp, "reference.demo")
    c.check(bpy.ops.export_scene.nivra_demo(filepath=reference) == {'FINISHED'}, "reference export")
    want = centre(c, reference, "reference")
    print("centre: baked %s, reference %s" % (got, want))
    c.check(max(want) > 40, "the reference face is lit: %s" % want)
    c.check(H.max_diff(got, want) <= CODES, "the baked cube renders as its Blender colour: %s, want %s" % (got, want))

    # A changed material is baked again: a mix factor, a Value node's value (kept on its output).
    mat = bpy.data.materials["Procedural"]
    cube.material_slots[0].material = mat
    for what, change in (("mix factor", lambda: setattr(mat.node_tree.nodes["Mix Shader"].inputs["Fac"],
                                                         "default_value", 0.5)),
                         ("value", lambda: setattr(mat.node_tree.nodes["Value"].outputs[0], "default_value", 0.7))):
        change()
        c.check(bpy.ops.export_scene.nivra_demo(filepath=again) == {'FINISHED'}, "export after the %s" % what)
        c.check(addon.last_result.bakes == 1, "a changed %s bakes again: %d" % (what, addon.last_result.bakes))

    # Baking off: the material is named instead.
    scene.nivra.bake_materials = False
    c.check(bpy.ops.export_scene.nivra_demo(filepath=again) == {'FINISHED'}, "export without baking")
    notes = [n for n in addon.last_result.notes if "'Procedural'" in n and "baking is off" in n]
    c.check(len(notes) == 1 and addon.last_result.bakes == 0, "baking off: one note: %s" % addon.last_result.notes)
    flat = centre(c, again, "baking off")
    c.check(H.max_diff(flat, want) <= CODES, "baking off: the Viewport Display colour %s, want %s" % (flat, want))
    c.check(sorted(m.name for m in bpy.data.materials) == materials + ["Reference"], "the materials are as they were")


if __name__ == "__main__":  # the export benchmark borrows the material
    H.main(body)

# Exports the .blend as a nivra demo in one step and keeps a running
# development player on Blender's timeline.
bl_info = {
    "name": "nivra demo exporter",
    "author": "nivra",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Export > nivra demo (.demo); Output Properties > nivra",
    "description": "Exports the sequencer's scenes as a nivra demo and steers the development player",
    "category": "Import-Export",
}

import bpy
from bpy.app.handlers import persistent
from bpy.props import BoolProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

from . import beat, exporter, flash_check, live_link

last_result = None  # the latest export's Result, for scripts and tests
last_check = None   # the latest flash check (flash_check.Check), likewise


class NivraPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    importer_path: StringProperty(
        name="nivra-import", subtype='FILE_PATH',
        description="The importer program; empty: beside the add-on, then on PATH")
    player_path: StringProperty(
        name="nivra_devrel", subtype='FILE_PATH',
        description="The development player, for Check flashes; empty: beside the add-on, then on PATH")

    def draw(self, context):
        self.layout.prop(self, "importer_path")
        self.layout.prop(self, "player_path")


def _importer_preference(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences.importer_path if addon else ""


def _player_preference(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences.player_path if addon else ""


def _live_link_changed(settings, context):
    if settings.live_link:
        live_link.link_turned_on(context.scene)


class NivraSceneSettings(bpy.types.PropertyGroup):
    demo_path: StringProperty(name="Demo", subtype='FILE_PATH', default="//scene.demo",
                              description="Where Export writes the demo; the music and the jump file go beside it")
    live_link: BoolProperty(name="Live link", default=False, update=_live_link_changed,
                            description="Keep the development player on this timeline's frame")
    scrub_audio: BoolProperty(name="Scrub audio", default=False,
                              description="While stopped, the player plays a frame's worth of music at each "
                                          "frame Blender shows")
    bake_materials: BoolProperty(name="Bake materials", default=True,
                                 description="Bake the base colour, roughness and metallic of materials that are "
                                             "more than a Principled BSDF with image textures, on the object's UV map")
    bake_size: IntProperty(name="Bake size", default=512, min=16, max=4096,
                           description="Width and height of each baked texture, in pixels")
    export_on_save: BoolProperty(name="Export on save", default=False,
                                 description="Export the demo again whenever the .blend file is saved")
    check_flashes: BoolProperty(name="Check flashes", default=False,
                                description="After each export, test every frame against the flash limits "
                                            "broadcasters use (the development player's --flash-check) and list "
                                            "the failing spans")


def run_export(context, path, report):
    """Exports and reports every line; returns the Result."""
    global last_result
    result = exporter.export_demo(context, path, _importer_preference(context))
    last_result = result
    if not result.ok:
        report({'ERROR'}, result.error)
        return result
    for line in result.lines:
        if not line.startswith(exporter.NOTE_PREFIX):
            report({'INFO'}, line)
    for note in result.notes:
        report({'WARNING'}, "note: " + note)
    report({'INFO'}, "exported '%s' in %.1f s" % (exporter.display_path(result.demo_path), result.seconds))
    _remember(context, path)
    if context.scene.nivra.check_flashes:
        run_flash_check(context, result.demo_path, report)
    return result


def run_flash_check(context, demo_path, report):
    """The flash check of an exported demo, in the report; the export stands
    whatever it finds. Returns the Check, or None when it could not run."""
    global last_check
    last_check = None
    try:
        last_check = flash_check.run(flash_check.find_player(_player_preference(context)), demo_path)
    except (flash_check.CheckError, OSError, ValueError) as e:
        report({'WARNING'}, "flash check: %s" % e)
        return None
    flash_check.report_check(last_check, report)
    return last_check


def _remember(context, path):
    """Keeps the demo path as the artist wrote it; a new one chosen in the file
    browser is stored relative when Blender's preferences make paths relative."""
    settings = context.scene.nivra
    if settings.demo_path and bpy.path.abspath(settings.demo_path) == bpy.path.abspath(path):
        return
    if bpy.data.filepath and context.preferences.filepaths.use_relative_paths and not path.startswith("//"):
        rel = bpy.path.relpath(path)
        path = rel if not rel.startswith("//..") else path
    settings.demo_path = path


class EXPORT_SCENE_OT_nivra_demo(bpy.types.Operator, ExportHelper):
    """Export the sequencer's scenes as a nivra demo"""
    bl_idname = "export_scene.nivra_demo"
    bl_label = "Export nivra demo"
    bl_options = {'PRESET'}
    filename_ext = ".demo"
    filter_glob: StringProperty(default="*.demo", options={'HIDDEN'})

    def invoke(self, context, event):
        if context.scene.nivra.demo_path and not self.filepath:
            self.filepath = live_link.demo_file(context.scene.nivra.demo_path) or ""
        return ExportHelper.invoke(self, context, event)

    def execute(self, context):
        result = run_export(context, self.filepath, self.report)
        return {'FINISHED'} if result.ok else {'CANCELLED'}


class SCENE_OT_nivra_export_again(bpy.types.Operator):
    """Export the demo to the path set in the panel"""
    bl_idname = "scene.nivra_export_again"
    bl_label = "Export"

    def execute(self, context):
        result = run_export(context, context.scene.nivra.demo_path, self.report)
        return {'FINISHED'} if result.ok else {'CANCELLED'}


class RENDER_PT_nivra(bpy.types.Panel):
    bl_label = "nivra"
    bl_space_type = 'PROPERTIES'
    bl_region_type = 'WINDOW'
    bl_context = "output"

    def draw(self, context):
        settings = context.scene.nivra
        col = self.layout.column()
        col.prop(settings, "demo_path")
        col.operator(SCENE_OT_nivra_export_again.bl_idname, icon='EXPORT')
        col.prop(settings, "bake_materials")
        sub = col.row()
        sub.enabled = settings.bake_materials
        sub.prop(settings, "bake_size")
        col.prop(settings, "live_link")
        col.prop(settings, "scrub_audio")
        col.prop(settings, "export_on_save")
        col.prop(settings, "check_flashes")


def _menu(self, context):
    self.layout.operator(EXPORT_SCENE_OT_nivra_demo.bl_idname, text="nivra demo (.demo)")


@persistent
def _export_on_save(*_args):
    scene = bpy.context.scene
    if scene is None or not scene.nivra.export_on_save or not scene.nivra.demo_path:
        return
    # Through the operator, so that its lines reach Blender's info log and
    # status bar as the panel's Export does.
    try:
        bpy.ops.scene.nivra_export_again()
    except RuntimeError:
        pass  # the failure is in the report already


CLASSES = (NivraPreferences, NivraSceneSettings, EXPORT_SCENE_OT_nivra_demo, SCENE_OT_nivra_export_again,
           RENDER_PT_nivra)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.Scene.nivra = bpy.props.PointerProperty(type=NivraSceneSettings)
    bpy.types.TOPBAR_MT_file_export.append(_menu)
    if _export_on_save not in bpy.app.handlers.save_post:
        bpy.app.handlers.save_post.append(_export_on_save)
    live_link.register()
    beat.register()


def unregister():
    beat.unregister()
    live_link.unregister()
    if _export_on_save in bpy.app.handlers.save_post:
        bpy.app.handlers.save_post.remove(_export_on_save)
    bpy.types.TOPBAR_MT_file_export.remove(_menu)
    del bpy.types.Scene.nivra
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)

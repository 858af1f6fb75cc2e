// nivra-import: glTF 2.0 scenes (and a timeline file that cuts several of
// them together) to a DM19 demo file, through the demo writer.
//
// The importer is a few steps over one context: load a glTF file (tinygltf),
// convert one of its scenes into a writer scene plus pool entries (meshes,
// textures), repeat per timeline scene, then write the demo to a temporary
// file and rename it over the output. Every failure prints one line naming
// the file, node or material and makes the whole import fail; nothing is
// written then.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "imp_sky_sun.h"

#include <tiny_gltf.h>

#include "imp_gltf.h"
#include "imp_vat.h"
#include "imp_world.h"

// Frame rates the importer takes (frames per second).
const double IMP_MIN_FPS = 1.0;
const double IMP_MAX_FPS = 1000.0;
// True when a value survives as a finite single-precision float.
inline bool imp_float_ok(double v) { return v >= -3.4028234663852886e38 && v <= 3.4028234663852886e38; }

// What the demo file can hold: the player's capacities (base/demo.h).
enum {
    IMP_MAX_SCENES = DEMO_MAX_SCENES,
    IMP_MAX_MESHES = DEMO_MAX_MESHES,
    IMP_MAX_TEXTURES = SCENE_MAX_TEXTURES,  // a scene's texture table mirrors the first pool textures
    IMP_MAX_ENVS = DEMO_MAX_ENVS,
    IMP_MAX_STRIPS = DEMO_MAX_STRIPS,
    IMP_MAX_OBJECT_DRAWS = SCENE_MAX_MESHES,
    IMP_MAX_LIGHTS = SCENE_MAX_LIGHTS,
    IMP_MAX_CAM_KEYS = SCENE_MAX_CAM_KEYS,
    IMP_MAX_CUTS = SCENE_MAX_CUTS,
};

struct ImpCut {
    int32_t frame = 0;
    std::string camera;  // node or camera name
};

struct ImpScalarTrack {
    std::string name;
    std::vector<DwScalarKey> keys;
};

// One scene to convert: a glTF file and what to take from it.
struct ImpSceneDesc {
    std::string name;             // empty: the glTF scene's name, else the file's stem
    std::string gltf;             // path of the .gltf or .glb
    int scene_index = -1;         // -1: the file's default scene
    std::string animation;        // name, or index when no name matches; empty: the first
    std::string env;              // Radiance .hdr, empty: none
    bool mb_given = false;
    DwMotionBlur mb;
    std::vector<ImpScalarTrack> tracks;
    std::vector<ImpCut> cuts;
    bool view_given = false;      // Blender's colour management (the "view" key)
    ImpView view;
    double env_turn = 0.0;        // radians about Z applied to the environment map
    bool range_given = false;     // frame range given instead of the animation's
    int32_t frame_start = 0, frame_end = 0;
};

struct ImpStripSpec {
    int scene = 0;
    int32_t channel = 1, gstart = 0, gend = 0, sstart = 0;
    bool sstart_given = false;
};

struct ImpTimeline {
    float fps = 30.0f;
    std::vector<ImpSceneDesc> scenes;
    std::vector<ImpStripSpec> strips;
    std::string music;            // copied beside the output as "scene.ogg"
    bool range_given = false;
    int32_t frame_start = 0, frame_end = 0;
};

// A converted scene's frame range, for the strips.
struct ImpSceneRange {
    int32_t first = 0, last = 0;
};

// A pool texture still to be made: decoded, converted for its role, encoded.
enum ImpTextureRole {
    IMP_TEX_BASE = 0,       // colour; alpha cut out at `cutoff` (negative: opaque)
    IMP_TEX_NORMAL = 1,     // tangent-space normal map, xy scaled by `factor`
    IMP_TEX_METALLIC = 2,   // blue channel of a metallic-roughness map times `factor`
    IMP_TEX_ROUGHNESS = 3,  // green channel times `factor`
};

struct ImpTextureJob {
    int pool = 0;                  // index in demo.textures
    std::vector<uint8_t> source;   // the encoded image (PNG, JPEG, ...)
    ImpTextureRole role = IMP_TEX_BASE;
    float cutoff = -1.0f, alpha = 1.0f, factor = 1.0f;
    std::string what;              // for messages
};

// The pool entries made from one environment file: the map as given (the
// background, and the lighting too when it holds no sun) and, when it holds
// a sun, the lighting map without it and the sun found.
struct ImpEnvMaps {
    int bg = -1;
    int light = -1;  // -1: the background lights too
    ImpSkySun sun;
};

struct ImpContext {
    DwDemo demo;
    float fps = 30.0f;
    // Pool entries already made, so that equal meshes and textures are written once.
    std::map<std::string, int> texture_index;
    std::map<std::string, ImpEnvMaps> env_maps;
    std::vector<ImpTextureJob> texture_jobs;
    std::vector<std::unique_ptr<tinygltf::Model>> models;  // kept alive for the whole import
    std::map<std::string, int> model_index;                // path -> models[i]
    std::map<const tinygltf::Model*, std::vector<ImpPointerChannel>> pointer_channels;
    // Wall-clock split for the benchmark (seconds).
    double geometry_seconds = 0.0;
    // Notes about things the format cannot hold, one per kind with the names
    // of what it concerns (printed folded by imp_print_notes).
    std::vector<std::pair<std::string, std::vector<std::string>>> notes;
    // Every vertex-animation encoding measured, for the benchmark's report.
    std::vector<ImpVatTry> vat_tried;
};

// ---- steps ---------------------------------------------------------------------------

// Loads a .gltf or .glb (by its first bytes, not its name). Images are kept
// encoded (decoded when a material uses them). False with a message naming
// the file on any error tinygltf reports.
bool imp_load_gltf(ImpContext* ctx, const std::string& path, const tinygltf::Model** out);

// Refuses a file that requires an extension the importer cannot read (one
// line naming it and what to export instead) and notes the used extensions
// that are left out.
bool imp_check_extensions(const uint8_t* bytes, size_t size, const std::string& path);

// Converts one scene of a loaded model into ctx->demo (a new scene, pool
// entries as needed). False with a message on anything the format cannot hold.
bool imp_convert_scene(ImpContext* ctx, const tinygltf::Model& model, const ImpSceneDesc& desc,
                       ImpSceneRange* range);

// The writer material of glTF material `index` (-1: the default material),
// registering its textures (made later by imp_make_textures). False with a
// message when the texture pool is full or an index is out of range.
bool imp_material(ImpContext* ctx, const tinygltf::Model& model, int index, DwMaterial* out);
// The textures being decoded and encoded at once hold at most this much
// working memory together, whatever the number of cores (fewer at once when
// they are large); one texture alone may use all of it, and a larger one is
// refused. A texture's share is estimated from its size in pixels.
const uint64_t IMP_TEXTURE_BUDGET = uint64_t(4) << 30;
const uint64_t IMP_TEXTURE_BYTES_PER_PIXEL = 40;
// Decodes, converts and encodes every registered texture (in parallel).
bool imp_make_textures(ImpContext* ctx);

// Reads a timeline file. False with a message naming the key or value at fault.
bool imp_read_timeline(const std::string& path, ImpTimeline* out);

// Adds the environment map of an equirectangular Radiance .hdr to the pool
// (once per path and turn) and returns its index, -1 with a message on
// failure. `turn` (radians) turns the map about Z (imp_env_turn) before
// anything else looks at it. When the map holds a sun, a second entry without
// it is added for the lighting (ImpEnvMaps::light) and the sun is returned in
// `maps`.
int imp_add_env(ImpContext* ctx, const std::string& path, double turn, ImpEnvMaps* maps);
// Lights the scene by the sky's sun found in `maps`: as its sun when it has
// no sun lamp, added to a lamp that points the same way (within 5 degrees);
// with a lamp pointing elsewhere, the lamp stays the sun and the sky's sun
// becomes the scene's second sun (imp_second_sun). The scene then lights
// with the map without the sun and opts into direct sun light. Prints a note
// either way.
void imp_use_sky_sun(ImpContext* ctx, DwScene* sc, const ImpEnvMaps& maps, const std::string& scene);

// Writes the demo to `path` and, when `music` is given, those bytes to
// `music_path`, each through a temporary file beside it; the targets are
// replaced only when both were written whole. False with a message per
// failure.
bool imp_write_output(const ImpContext& ctx, const std::string& path, const std::string& music_path = "",
                      const std::vector<uint8_t>* music = nullptr);

// Reads the music file and checks that it is an OGG/Vorbis stream. False
// with a message.
bool imp_read_music(const std::string& path, std::vector<uint8_t>* out);

// The whole import: INPUT (.gltf, .glb or timeline .json) to OUTPUT.
struct ImpOptions {
    std::string input, output, env;
    std::string animation;  // a single glTF file's animation (name or index); empty: the first
    float fps = 30.0f;
    bool fps_given = false;
};
bool imp_run(const ImpOptions& opt, ImpContext* ctx);

// Records that `what` (a mesh, material, light, ...) is concerned by the
// note `topic`; imp_print_notes prints each topic once, naming them all
// ("a, b, c, d, e and 4 more").
void imp_note_about(ImpContext* ctx, const std::string& topic, const std::string& what);
void imp_print_notes(ImpContext* ctx);

// Checked as the C runtime formats them: on Windows the compiler would
// otherwise check Microsoft's rules (no %zu), which mingw's stdio replaces.
#ifdef __MINGW32__
#define IMP_PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define IMP_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif
// One line on stderr, "nivra-import: ...".
void imp_error(const char* fmt, ...) IMP_PRINTF_LIKE;
// One line on stdout, "nivra-import: note: ...", for what is dropped on purpose.
void imp_note(const char* fmt, ...) IMP_PRINTF_LIKE;

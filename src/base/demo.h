// The records of a loaded demo: fixed-capacity pools and scenes, key tracks,
// drivers. Plain data only; the loader fills it, everything else reads it.
#pragma once

#include <cstddef>
#include <cstdint>

// OpenGL object name (0 = none). Re-declaring GL's own typedef is harmless,
// and keeps this header free of GL headers for the window-less tools.
typedef unsigned int GLuint;

// ---- capacities (each is also the clamp the loader applies) ----------------
enum {
    DEMO_MAX_SCENES = 16,
    DEMO_MAX_MESHES = 128,
    DEMO_MAX_TEXTURES = 256,
    DEMO_MAX_ENVS = 8,
    DEMO_MAX_STRIPS = 64,
    SCENE_MAX_MESHES = 4096,
    SCENE_MAX_CAM_KEYS = 4096,
    SCENE_MAX_FOV_KEYS = 4096,
    SCENE_MAX_CUTS = 64,
    SCENE_MAX_LIGHTS = 8,
    SCENE_MAX_TEXTURES = 128,
    SCENE_NAME_LEN = 64,      // 63 characters + NUL
    CUT_NAME_LEN = 24,        // 23 characters + NUL
    DEMO_PATH_LEN = 512,      // 511 characters + NUL
    SCALAR_NAME_LEN = 32,     // 31 characters + NUL
    DRIVER_MAX_CHANNELS = 9,
    DRIVER_EXPR_LEN = 128,    // 127 characters + NUL
    CONTENT_HASH_LEN = 16,    // BLAKE2b-128
};

// ---- key tracks (frames are int32 scene-local; ascending) ------------------
struct MatrixKey {
    int32_t frame;
    float m[16];  // column-major, element 4c + r
};

struct LightKey {
    int32_t frame;
    float m[16];
    float color[3];
};

struct ColorKey {
    int32_t frame;
    float rgba[4];
};

struct ScalarKey {
    int32_t frame;
    float value;
};

struct ScalarTrack {
    char name[SCALAR_NAME_LEN];
    ScalarKey* keys;  // owned
    int32_t key_count;
};

struct VisRange {
    int32_t first;  // inclusive
    int32_t last;   // inclusive
};

static_assert(sizeof(MatrixKey) == 68, "MatrixKey layout");
static_assert(sizeof(LightKey) == 80, "LightKey layout");
static_assert(sizeof(ColorKey) == 20, "ColorKey layout");
static_assert(sizeof(ScalarKey) == 8, "ScalarKey layout");
static_assert(sizeof(ScalarTrack) == 48, "ScalarTrack layout");
static_assert(sizeof(VisRange) == 8, "VisRange layout");

// ---- expression driver ------------------------------------------------------
struct DriverChannel {
    int32_t target;  // 0..2 location, 3..5 rotation, 6..8 scale; others ignored
    char expr[DRIVER_EXPR_LEN];
};

struct CameraDriver {
    float location[3];
    float rotation[3];  // Euler x, y, z in radians
    float scale[3];
    DriverChannel channels[DRIVER_MAX_CHANNELS];
    int32_t channel_count;  // 0..9
};

// ---- pools ------------------------------------------------------------------
struct Strip {
    int32_t scene;
    int32_t channel;
    int32_t gstart;  // inclusive
    int32_t gend;    // exclusive
    int32_t sstart;
};

struct SharedTexture {
    GLuint gl_id;
    uint8_t borrowed;  // 1 in a scene's table, 0 in the pool
};

struct Env {
    uint8_t hash[CONTENT_HASH_LEN];
    GLuint env_tex;
    GLuint irr_tex;
    GLuint prefilter_tex;
    int32_t width;
    int32_t height;
    int32_t prefilter_mip_count;
    float sun_dir[3];
    float sun_color[3];
    float sh[27];  // 9 coefficients per channel: R, then G, then B
};

struct GeomKey {
    int32_t frame;
    GLuint vao;
    GLuint vbo;
    GLuint ebo;
    int32_t index_count;
    float* cpu_vertices;  // mode 1 with the keep flag: 8 floats per vertex
    int32_t cpu_vertex_count;
};

enum {
    MESH_MODE_SUBMESHES = 0,
    MESH_MODE_GEOM_KEYS = 1,
    MESH_MODE_VAT = 2,
};

struct SharedMesh {
    uint32_t mode;
    GeomKey* keys;  // owned
    int32_t key_count;
    GLuint vat_pos_tex;
    GLuint vat_nrm_tex;
    int32_t vat_frame_start;
    int32_t vat_frame_count;
    int32_t vat_vertex_count;
    int32_t vat_rows;
    int32_t vat_frame_step;
    float center[3];
    float radius;
};

// Blended shape-animation state of one draw; zero at load. The GL objects in
// it belong to the draw.
struct BlendCache {
    GLuint vao;
    GLuint vbo_cur;
    GLuint vbo_prev;
    int32_t capacity;  // vertices the two buffers hold
    GeomKey key;       // synthetic key describing the blended geometry
    float frame;       // frame the blend was built for
    int32_t chosen;    // chosen key index, -1 = blended
    uint8_t valid;
};

struct SceneMesh {
    int32_t tex;
    int32_t normal_tex;  // >= 0 tangent space; -1 none; <= -2 object space in slot -(v + 2)
    int32_t metallic_tex;
    int32_t roughness_tex;
    float metallic_val;
    float roughness_val;
    float specular_val;
    uint8_t reflection_normal;
    int32_t uv_mode;  // 0 mesh UV, 1 window, 2 triplanar
    int32_t triplanar_xz_tex;
    int32_t triplanar_yz_tex;
    float triplanar_bbox_min[3];
    float triplanar_bbox_max[3];
    MatrixKey* keys;  // owned
    int32_t key_count;
    GeomKey* geom_keys;  // owned array; GL names belong to the pool
    int32_t geom_key_count;
    GLuint vat_pos_tex;
    GLuint vat_nrm_tex;
    int32_t vat_frame_start;
    int32_t vat_frame_count;
    int32_t vat_vertex_count;
    int32_t vat_rows;
    int32_t vat_frame_step;
    uint8_t geom_borrowed;
    CameraDriver* driver;  // owned; only the object's first draw holds it
    float offset_matrix[16];
    uint8_t has_offset_matrix;
    uint8_t follows_camera;
    ColorKey* color_keys;  // owned
    int32_t color_key_count;
    VisRange* vis;  // owned
    int32_t vis_count;
    ScalarTrack* scalars;  // owned, with each track's keys
    int32_t scalar_count;
    uint8_t* vis_bits;  // owned; null = always visible
    int32_t vis_first;
    int32_t vis_bit_count;
    float center[3];
    float radius;
    BlendCache blend;
};

struct Light {
    LightKey* keys;  // owned
    int32_t key_count;
    float radius;
};

struct Scene {
    SceneMesh meshes[SCENE_MAX_MESHES];
    int32_t mesh_count;
    MatrixKey cam_keys[SCENE_MAX_CAM_KEYS];  // view matrices (world to camera)
    int32_t cam_key_count;
    ScalarKey fov_keys[SCENE_MAX_FOV_KEYS];
    int32_t fov_key_count;
    int32_t cut_frames[SCENE_MAX_CUTS];
    int32_t cut_count;
    char cut_names[SCENE_MAX_CUTS][CUT_NAME_LEN];
    char name[SCENE_NAME_LEN];
    Light lights[SCENE_MAX_LIGHTS];
    int32_t light_count;
    SharedTexture textures[SCENE_MAX_TEXTURES];
    int32_t texture_count;
    GLuint env_tex;
    GLuint irr_tex;
    GLuint prefilter_tex;
    GLuint bg_tex;
    float bg_transform[3];
    float light_transform[3];
    float sun_dir[3];
    float sun_color[3];
    float sh[27];
    int32_t env_width;
    int32_t env_height;
    int32_t prefilter_mip_count;
    uint8_t env_borrowed;
    CameraDriver* cam_driver;  // owned; null = keyed camera
    uint8_t ortho;
    ScalarTrack* scalars;  // owned
    int32_t scalar_count;
    float fov;
    float near;
    float far;
    float fps;
    int32_t frame_start;
    int32_t frame_end;  // inclusive
    uint8_t mb_enabled;
    int32_t mb_steps;
    float mb_shutter;
    int32_t mb_position;  // 0 start, 1 centre, 2 end
    float mb_bleed_bias;
    float mb_max_pixels;
};

struct Demo {
    Scene scenes[DEMO_MAX_SCENES];
    int32_t scene_count;
    Strip strips[DEMO_MAX_STRIPS];
    int32_t strip_count;
    SharedMesh meshes[DEMO_MAX_MESHES];
    int32_t mesh_count;
    SharedTexture textures[DEMO_MAX_TEXTURES];
    int32_t texture_count;
    Env envs[DEMO_MAX_ENVS];
    int32_t env_count;
    float fps;
    int32_t frame_start;
    int32_t frame_end;
    char path[DEMO_PATH_LEN];  // empty when nothing can be reloaded
    int64_t file_mtime;        // nanoseconds since 1970, 0 when unavailable
    int64_t file_size;         // -1 when unavailable
};

// The record is large (hundreds of MB of inline arrays would be too much for a
// stack); it is always heap-allocated, zero-filled, once per process.
Demo* demo_alloc(void);
void demo_free(Demo* demo);

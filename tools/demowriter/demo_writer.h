// Demo writer: builds a demo in memory and writes it as DM18/DM19 bytes.
//
// Everything has a usable default, so a fixture is a few lines:
//
//   DwDemo d;
//   d.meshes.push_back(dw_mesh_cube());               // pool entry 0, mode 0
//   DwScene& s = dw_add_scene(&d, "intro");
//   s.objects.push_back(dw_object(0));                // one draw of mesh 0
//   d.strips.push_back({0, 1, 0, 100, 0});
//   std::vector<uint8_t> bytes;
//   dw_write(d, &bytes);
//
// The writer also writes files no sane exporter would (counts above the
// player's capacities, out-of-range indices, long names, lying sizes, wrong
// hashes or magic): the fields marked "odd" exist for the reader's tests. The
// writer itself never reads or writes outside its own buffers, whatever the
// model says; lengths wider than their field are truncated to the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demowriter/dw_encode.h"
#include "demowriter/dw_vat.h"

// ---- hashes -----------------------------------------------------------------------
enum DwHashKind {
    DW_HASH_AUTO = 0,   // BLAKE2b-128 of the bytes the format names
    DW_HASH_ZERO = 1,   // sixteen zero bytes: "no hash"
    DW_HASH_GIVEN = 2,  // odd: the bytes in `hash`, whatever they are
};

struct DwHash {
    DwHashKind kind = DW_HASH_AUTO;
    uint8_t hash[DW_HASH_LEN] = {};
};

// ---- animation --------------------------------------------------------------------

// One transform key. By default the writer quantises rot/t/s; with use_q the ten
// stored words are written as given (odd: e.g. a non-unit quaternion).
struct DwTrsKey {
    int32_t frame = 0;
    float t[3] = {0, 0, 0};
    float rot[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    float s[3] = {1, 1, 1};
    bool use_q = false;
    uint16_t q[10] = {};
};

// A transform track. The ranges are computed from the keys unless
// explicit_ranges is set.
struct DwTrack {
    std::vector<DwTrsKey> keys;
    bool explicit_ranges = false;
    float pos_min[3] = {0, 0, 0}, pos_max[3] = {0, 0, 0};
    float scale_min[3] = {1, 1, 1}, scale_max[3] = {1, 1, 1};
};

struct DwDriverChannel {
    uint8_t target = 0;  // 0-2 location, 3-5 rotation, 6-8 scale
    std::string expr;    // written with a uint16 length
};

struct DwDriver {
    bool present = false;
    float location[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    std::vector<DwDriverChannel> channels;  // written with a uint8 count
};

struct DwScalarKey {
    int32_t frame;
    float value;
};

struct DwScalarTrack {
    std::string name;  // uint8 length
    std::vector<DwScalarKey> keys;
};

// A scalar-track set shared by objects through their set index.
struct DwScalarSet {
    std::vector<DwScalarTrack> tracks;
    std::vector<uint8_t> trailing;  // odd: bytes after the list, inside the set's length
};

struct DwColorKey {
    int32_t frame;
    float rgba[4];
};

// ---- scene ------------------------------------------------------------------------

struct DwMaterial {
    int32_t tex = -1;
    int32_t normal_tex = -1;
    int32_t metallic_tex = -1;
    int32_t roughness_tex = -1;
    float metallic = 0.0f;
    float roughness = 0.5f;
    float specular = 0.5f;
    uint8_t reflection_normal = 0;
    uint8_t uv_mode = 0;
    // Written only when the file is DM19 and uv_mode is 2 (see DwDemo::triplanar).
    int32_t triplanar_xz_tex = -1;
    int32_t triplanar_yz_tex = -1;
    float triplanar_bbox_min[3] = {0, 0, 0};
    float triplanar_bbox_max[3] = {1, 1, 1};
    std::vector<DwColorKey> color_keys;
};

struct DwVisRange {
    int32_t first;
    int32_t last;
};

enum { DW_NO_SET = 0xFFFF };

struct DwObject {
    uint32_t mesh = 0;  // pool index (odd: may be out of range)
    DwTrack track;
    DwDriver driver;
    std::vector<DwMaterial> materials;  // one draw each
    std::vector<DwVisRange> vis;
    uint8_t matrix_flag = 0;  // 0 none, 1 offset matrix, 2 offset matrix + follows camera
    float offset_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint16_t set_index = DW_NO_SET;
};

struct DwLight {
    uint32_t reserved = 0;
    float radius = 0.1f;
    DwTrack track;
    // One colour per track key; missing colours are written white.
    std::vector<std::vector<float>> colors;
};

struct DwFovKey {
    int32_t frame;
    float fov;
};

struct DwCut {
    int32_t frame;
    std::string name;  // uint8 length
};

struct DwMotionBlur {
    uint8_t enabled = 0;
    uint16_t steps = 8;
    float shutter = 0.5f;
    uint8_t position = 1;  // 0 start, 1 centre, 2 end
    float bleed_bias = 0.05f;
    float max_pixels = 64.0f;
};

struct DwEnvBlock {
    int32_t env_bg = 0;
    int32_t env_light = -1;
    float bg_transform[3] = {0, 0, 0};
    float light_transform[3] = {0, 0, 0};
    float sun_dir[3] = {0, 0, 0};
    float sun_color[3] = {0, 0, 0};
};

struct DwScene {
    uint32_t reserved = 0;
    float fov = 0.8f;
    float near = 0.1f;
    float far = 1000.0f;
    float fps = 30.0f;
    int32_t frame_start = 0;
    int32_t frame_end = 100;
    std::vector<DwScalarTrack> scalars;
    std::vector<DwScalarSet> sets;
    DwMotionBlur mb;
    std::vector<DwObject> objects;
    DwTrack camera;  // keys decode to view matrices
    DwDriver cam_driver;
    uint8_t ortho = 0;
    std::vector<DwFovKey> fov_keys;
    std::vector<DwCut> cuts;
    std::string name;  // uint8 length
    std::vector<DwLight> lights;
    bool has_env = false;
    DwEnvBlock env;
};

// ---- mesh pool --------------------------------------------------------------------

enum DwCodec {
    DW_CODEC_RAW = 0,
    DW_CODEC_MESHOPT = 1,
};

// How one packed buffer is stored. Coded index buffers need a multiple of 3
// indices (the codec works on triangles); other counts are stored raw.
struct DwPacked {
    uint32_t codec = DW_CODEC_MESHOPT;
    int64_t raw_size = -1;          // odd: stored raw_size (-1: count x stride)
    bool use_data = false;          // odd: write `data` as the payload as it is
    std::vector<uint8_t> data;      //   (raw: raw_size is then data.size() unless given)
};

struct DwVertex {
    float pos[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float uv[2] = {0, 0};
    float tangent[4] = {1, 0, 0, 1};  // mode 0: w < 0 sets the handedness bit
    float index = -1.0f;              // mode 2: stored vertex index; -1: its position
};

// A submesh (mode 0), a geometry key (mode 1) or the base mesh (mode 2).
struct DwGeom {
    uint32_t frame = 0;      // mode 1 only
    uint8_t flags[4] = {};   // mode 1 only; bit 0 of flags[0]: keep vertices
    std::vector<DwVertex> vertices;
    std::vector<uint32_t> indices;
    bool explicit_bbox = false;  // else the box of the positions
    float bbox_min[3] = {0, 0, 0};
    float bbox_max[3] = {0, 0, 0};
    DwPacked vtx;
    DwPacked idx;
    int64_t vertex_count = -1;  // odd: stored count (-1: vertices.size())
    int64_t index_count = -1;   // odd: stored count (-1: indices.size())
};

// Vertex animation of a mode-2 entry: F rows of V texels (V = base vertices).
struct DwVat {
    uint32_t frame_start = 0;
    int32_t frame_count = 0;         // F
    std::vector<float> positions;    // F x V x 3
    std::vector<float> normals;      // F x V x 3
    int32_t vat_mode = 0;            // -1 quantised; else the keyframe interval K
    uint32_t vat_param = 0;          // quantised: frame step; else second-order flag
    // keyframe/delta encoding
    int key_bits = 16;
    int delta_bits = 16;
    // quantised encoding
    uint32_t encoding = 1;           // 1 meshoptimizer, else raw
    bool explicit_bounds = false;    // else computed from the values
    float bounds[12] = {};           // pos min, pos max, normal min, normal max
    int64_t raw_size = -1;           // odd: stored raw_size of both quantised streams
    // Streams the caller has encoded already (`coded`), for animations too
    // large to hold as floats: each stream's stored bytes as they follow its
    // header (quantised: dw_vat_meshopt_stream's output, with `encoding` 1 and
    // explicit `bounds`; keyframe/delta: the run-length-compressed rows).
    // `positions` and `normals` are not used then.
    bool coded = false;
    std::vector<uint8_t> coded_pos, coded_nrm;
};

struct DwMesh {
    DwHash hash;
    bool explicit_sphere = false;  // else computed from the vertices
    float center[3] = {0, 0, 0};
    float radius = 0.0f;
    uint32_t mode = 0;              // odd: any value is written
    std::vector<DwGeom> geoms;      // submeshes, keys, or [0] the VAT base mesh
    DwVat vat;
};

// ---- texture and environment pools --------------------------------------------------

struct DwTexture {
    std::string name;  // uint32 length
    uint32_t filter = 0;
    uint32_t wrap = 0;
    uint32_t non_color = 0;
    DwHash hash;
    std::vector<uint8_t> image;  // normally an AVIF file (dw_avif_encode_rgba8)
    std::vector<uint8_t> extra;
};

struct DwEnv {
    DwHash hash;
    std::vector<uint8_t> image;  // normally from dw_avif_encode_env
    float sun_dir[3] = {0, 0, -1};
    float sun_color[3] = {1, 1, 1};
};

struct DwStrip {
    int32_t scene;
    int32_t channel;
    int32_t gstart;
    int32_t gend;  // exclusive
    int32_t sstart;
};

enum DwTriplanar {
    DW_TRIPLANAR_BY_MAGIC = 0,  // DM19 files carry the block, DM18 ones not
    DW_TRIPLANAR_NEVER = 1,     // odd
    DW_TRIPLANAR_ALWAYS = 2,    // odd
};

struct DwDemo {
    char magic[4] = {'D', 'M', '1', '9'};  // odd: any four bytes
    DwTriplanar triplanar = DW_TRIPLANAR_BY_MAGIC;
    // odd: header counts to write instead of the real ones (-1: real)
    int64_t scene_count = -1, mesh_count = -1, texture_count = -1, env_count = -1;
    std::vector<DwMesh> meshes;
    std::vector<DwTexture> textures;
    std::vector<DwEnv> envs;
    std::vector<DwScene> scenes;
    float fps = 30.0f;
    int32_t frame_start = 0;
    int32_t frame_end = 100;
    std::vector<DwStrip> strips;
    int64_t strip_count = -1;  // odd: stored strip count (-1: real)
};

// Where each record landed in the written bytes ([begin, end) offsets), for
// tests that truncate or patch a file at a chosen place.
struct DwSpan {
    size_t begin = 0, end = 0;
};

struct DwLayout {
    DwSpan header;
    std::vector<DwSpan> meshes, textures, envs, scenes;
    DwSpan trailer;
    std::vector<std::vector<uint8_t>> mesh_hashes;  // hash as written, per entry
};

// ---- writing ----------------------------------------------------------------------

// Appends the whole demo to *out (which is cleared first). Returns false only
// when an encoder refuses its input (e.g. a VAT whose sizes do not match);
// layout, when given, receives the record spans.
bool dw_write(const DwDemo& demo, std::vector<uint8_t>* out, DwLayout* layout = nullptr);
// Writes the demo to a file; false (with a line on stderr) on failure.
bool dw_write_file(const DwDemo& demo, const char* path);

// Appends one mesh-pool entry (hash, sphere, mode, payload) to *out.
bool dw_write_mesh(const DwMesh& mesh, std::vector<uint8_t>* out);
// Appends one scene record; dm19 says whether triplanar blocks are written.
bool dw_write_scene(const DwScene& scene, bool dm19, std::vector<uint8_t>* out);

// ---- building helpers ----------------------------------------------------------------

// Appends a scene with the given name and returns it.
DwScene& dw_add_scene(DwDemo* demo, const char* name);
// An object of pool mesh `mesh` with `draws` default materials and no animation.
DwObject dw_object(uint32_t mesh, int draws = 1);
// A key at `frame` with translation t, quaternion rot (x, y, z, w) and scale s.
DwTrsKey dw_key(int32_t frame, float tx, float ty, float tz, const float rot[4] = nullptr,
                const float s[3] = nullptr);
// A key whose decoded matrix is the affine matrix m (column-major, translation
// x rotation x scale, e.g. a camera's view matrix). A mirroring matrix keeps
// its reflection in a negative x scale.
DwTrsKey dw_key_from_matrix(int32_t frame, const float m[16]);
// The unit cube as one submesh geometry (24 vertices, 36 indices).
DwGeom dw_geom_cube(float half_extent = 1.0f);
// A single triangle.
DwGeom dw_geom_triangle(void);
// A mode-0 pool entry with one cube submesh per material slot.
DwMesh dw_mesh_cube(int submeshes = 1);
// The bounding sphere of all vertices of all geometries (centre of the box).
void dw_mesh_sphere(const DwMesh& mesh, float center[3], float* radius);

// ---- images (libavif) ---------------------------------------------------------------

// Encodes width x height RGBA8 pixels (top row first) as an 8-bit AVIF file,
// losslessly (identity matrix, 4:4:4). False on encoder failure.
bool dw_avif_encode_rgba8(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out);
// Encodes a linear HDR equirectangular image (3 floats per texel, top row
// first) as the 12-bit AVIF the player expects: each channel Reinhard-
// compressed, x / (1 + x), then quantised. Lossless unless `quality` is given
// (0..100). False on encoder failure.
bool dw_avif_encode_env(const float* rgb, int width, int height, std::vector<uint8_t>* out,
                        int quality = -1);

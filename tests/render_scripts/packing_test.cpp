// The frame driver's discovery and instance packing against a plain walk
// written here from the host accessors alone: the same groups in the same
// order, the same members and the same instance records, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nivra_api/api_anim.h"
#include "nivra_api/api_geom.h"
#include "nivra_api/nivra_api.h"
#include "render_scripts/render_fixture.h"

namespace {

DwTexture tiny_texture(uint8_t r, uint8_t g, uint8_t b) {
    DwTexture t;
    t.name = std::string("t");  // constructed: GCC 12 misreads assigning a literal here as an overlap
    const uint8_t px[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    dw_avif_encode_rgba8(px, 2, 2, &t.image);
    return t;
}

// 90 draws over two vertex arrays, three base-colour slots and two normal
// encodings, in a mix of: keyed paths with rotation and scale, static draws
// (one key, some with an offset matrix), draws hidden at the frame, draws
// behind the camera, colour-keyed draws, and draws following the camera.
DwDemo packing_demo(void) {
    DwDemo d = rs_cube_demo();
    d.meshes.push_back(dw_mesh_cube());
    d.textures = {tiny_texture(255, 0, 0), tiny_texture(0, 0, 255)};
    DwScene& s = d.scenes[0];
    s.objects.clear();
    const float rot[4] = {0.0f, 0.38268343f, 0.0f, 0.92387953f};  // 45 degrees about y
    const float scale[3] = {1.5f, 0.5f, 2.0f};
    for (int i = 0; i < 90; ++i) {
        DwObject o = dw_object(uint32_t(i % 2));
        const float x = float(i % 9) - 4.0f, y = float(i / 9) * 0.4f - 2.0f;
        const float z = (i % 11 == 5) ? 40.0f : -12.0f;  // every 11th from 5 behind the camera
        switch (i % 5) {
            case 0:  // static
                o.track.keys = {dw_key(0, x, y, z)};
                break;
            case 1:  // static with an offset matrix
                o.track.keys = {dw_key(0, x, y, z, rot)};
                o.matrix_flag = 1;
                o.offset_matrix[12] = 0.25f;
                o.offset_matrix[5] = 2.0f;
                break;
            case 2:  // keyed, frames 0..40
                o.track.keys = {dw_key(0, x, y, z), dw_key(8, x + 0.3f, y, z - 1.0f, rot, scale),
                                dw_key(20, x - 0.2f, y + 0.1f, z, nullptr, scale),
                                dw_key(40, x, y - 0.3f, z + 0.5f, rot)};
                break;
            case 3:  // keyed, starting after the previous frame
                o.track.keys = {dw_key(10, x, y, z), dw_key(14, x + 1.0f, y, z, rot)};
                break;
            default:  // several keys between frames 10 and 11
                o.track.keys = {dw_key(0, x, y, z), dw_key(10, x, y + 0.2f, z, rot),
                                dw_key(11, x + 0.2f, y, z, nullptr, scale), dw_key(30, x, y, z)};
                break;
        }
        if (i % 7 == 3) o.vis = {{30, 50}};   // hidden at frame 10.5
        if (i % 13 == 4) o.vis = {{0, 10}};   // visible at 10.5 (truncated to 10)
        if (i % 17 == 9) {
            o.matrix_flag = 2;  // follows the camera
            o.offset_matrix[14] = -6.0f;
        }
        DwMaterial& m = o.materials[0];
        m.tex = (i % 3 == 0) ? -1 : (i % 3 == 1 ? 0 : 1);
        m.normal_tex = (i % 4 == 0) ? -2 : -1;  // object-space map in slot 0, or none
        if (i % 6 == 2) m.color_keys = {{0, {1, 0, 0, 1}}, {20, {0, 1, 0.5f, 0.25f}}};
        if (i % 6 == 5) m.color_keys = {{0, {0.2f, 0.4f, 0.6f, 0.8f}}};
        s.objects.push_back(o);
    }
    d.strips = {{0, 1, 0, 100, 0}};
    return d;
}

constexpr float kFrame = 10.5f;

const char* const kSetup =
    "B = require('batcher'); ffi = require('ffi'); D = require('ffi_decls')\n"
    "local pv = ffi.new('float[16]'); planes = ffi.new('float[24]')\n"
    "D.M.persp(pv, 0.9, 16 / 9, 0.1, 1000)\n"  // identity view
    "B.frustum_planes(pv, planes)\n"
    "PLANES = tonumber(ffi.cast('uintptr_t', planes))\n"
    // The frame driver's order: discovery with the previous frame, then packing.
    "function pack(f, with_prev)\n"
    "  B.reset()\n"
    "  NG, NR, NC = B.discover(0, f, planes, D.S.mesh_count(0), with_prev and f - 1 or nil)\n"
    "  local total, largest, inst = nivra_pack_instances(0, f, NG)\n"
    "  TOTAL, LARGEST, INST = total, largest, tonumber(ffi.cast('uintptr_t', inst))\n"
    "end\n"
    "function describe()\n"
    "  local t = {}\n"
    "  for g = 1, NG do\n"
    "    local grp = B.groups[g]\n"
    "    local m = {}\n"
    "    for k = 0, grp.count - 1 do m[#m + 1] = grp.members[k] end\n"
    "    t[#t + 1] = string.format('%d/%d/%d/%d:%s', grp.vao, grp.ic, grp.mesh_first, grp.base,\n"
    "                              table.concat(m, ' '))\n"
    "  end\n"
    "  return table.concat(t, '|')\n"
    "end\n";

struct Reference {
    std::string groups;  // in describe()'s text form
    std::vector<float> records;
    int rendered = 0, culled = 0, largest = 0;
};

// Visibility, culling, geometry and the three material accessors, grouping
// in order of first member; then one record per member from nivra_mesh_model
// at the frame and the frame before, and the colour when the draw has keys.
Reference reference_walk(float frame, const float* planes) {
    struct Group {
        unsigned vao;
        int ic, first, base = 0;
        std::vector<int> members;
    };
    std::vector<Group> groups;
    std::map<std::pair<unsigned, int64_t>, size_t> index;
    Reference ref;
    const int n = nivra_scene_mesh_count(0);
    for (int mi = 0; mi < n; ++mi) {
        if (!nivra_mesh_visible(0, mi, frame)) continue;
        if (nivra_mesh_frustum_cull(0, mi, frame, planes)) {
            ++ref.culled;
            continue;
        }
        int ic = 0;
        const unsigned vao = nivra_mesh_geom(0, mi, frame, &ic);
        if (vao == 0 || ic <= 0) continue;
        const int64_t key = (int64_t(nivra_mesh_tex(0, mi)) + 128) * 65536 +
                            (int64_t(nivra_mesh_normal_tex(0, mi)) + 128) * 256 +
                            nivra_mesh_uv_mode(0, mi);
        auto [it, fresh] = index.emplace(std::make_pair(vao, key), groups.size());
        if (fresh) groups.push_back({vao, ic, mi, 0, {}});
        groups[it->second].members.push_back(mi);
        ++ref.rendered;
    }
    int total = 0;
    for (Group& g : groups) {
        g.base = total;
        total += int(g.members.size());
        if (int(g.members.size()) > ref.largest) ref.largest = int(g.members.size());
        std::string m;
        for (int mi : g.members) {
            if (!m.empty()) m += ' ';
            m += std::to_string(mi);
            float rec[32], cur[16], prev[16];
            nivra_mesh_model(0, mi, frame, cur);
            nivra_mesh_model(0, mi, frame - 1.0f, prev);
            memcpy(rec, cur, sizeof cur);
            const float white[4] = {1, 1, 1, 1};
            if (nivra_mesh_has_color_keys(0, mi)) {
                nivra_mesh_color(0, mi, frame, rec + 16);
            } else {
                memcpy(rec + 16, white, sizeof white);
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) rec[20 + 4 * r + c] = prev[4 * c + r];
            }
            ref.records.insert(ref.records.end(), rec, rec + 32);
        }
        if (!ref.groups.empty()) ref.groups += '|';
        ref.groups += std::to_string(g.vao) + "/" + std::to_string(g.ic) + "/" + std::to_string(g.first) + "/" +
                      std::to_string(g.base) + ":" + m;
    }
    return ref;
}

// An address a chunk stored as a Lua number (exact: below 2^53).
const float* lua_pointer(const char* name) {
    const std::string text = rs_eval(std::string("string.format('%.0f', ") + name + ")");
    return reinterpret_cast<const float*>(static_cast<uintptr_t>(std::stoull(text)));
}

// The planes of kSetup's camera (identity view), extracted as the batcher
// does (Gribb-Hartmann).
void camera_planes(float planes[24]) {
    float pv[16];
    nivra_mat4_perspective(pv, 0.9f, 16.0f / 9.0f, 0.1f, 1000.0f);
    for (int p = 0; p < 6; ++p) {
        const int r = p / 2;
        const float sgn = (p % 2 == 0) ? 1.0f : -1.0f;
        float a[4];
        for (int c = 0; c < 4; ++c) a[c] = pv[4 * c + 3] + sgn * pv[4 * c + r];
        const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int c = 0; c < 4; ++c) planes[4 * p + c] = a[c] / l;
    }
}

}  // namespace

TEST(Packing, MatchesAPlainWalkByteForByte) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(packing_demo());
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(rs_run(kSetup), "");
    const Reference ref = reference_walk(kFrame, lua_pointer("PLANES"));
    // The scene exercises what it claims to: culled, hidden and several groups.
    ASSERT_GT(ref.culled, 0);
    ASSERT_LT(ref.rendered + ref.culled, 90);
    ASSERT_GT(ref.groups.size(), 0u);

    // With the previous frame (the frame driver's way), without it (packing
    // evaluates every record itself), and again with it after that.
    for (bool with_prev : {true, false, true}) {
        SCOPED_TRACE(with_prev ? "discover with the previous frame" : "discover alone");
        ASSERT_EQ(rs_run(std::string("pack(") + std::to_string(kFrame) + ", " +
                         (with_prev ? "true" : "false") + ")"),
                  "");
        EXPECT_EQ(rs_eval("describe()"), ref.groups);
        EXPECT_EQ(int(rs_num("NR")), ref.rendered);
        EXPECT_EQ(int(rs_num("NC")), ref.culled);
        EXPECT_EQ(int(rs_num("LARGEST")), ref.largest);
        ASSERT_EQ(int(rs_num("TOTAL")) * 32, int(ref.records.size()));
        EXPECT_EQ(memcmp(lua_pointer("INST"), ref.records.data(), ref.records.size() * 4), 0);
    }

    // Records built for another frame are rebuilt, not reused.
    ASSERT_EQ(rs_run("pack(20.25, true); pack(" + std::to_string(kFrame) + ", true)"), "");
    EXPECT_EQ(rs_eval("describe()"), ref.groups);
    EXPECT_EQ(memcmp(lua_pointer("INST"), ref.records.data(), ref.records.size() * 4), 0);
}

TEST(Packing, CullWithModelOrRecordAgreesWithTheSeparateCalls) {
    ASSERT_TRUE(rs_window());
    LoadedDemo demo(packing_demo());
    ASSERT_TRUE(demo.ok());
    float planes[24];
    camera_planes(planes);
    const int n = nivra_scene_mesh_count(0);
    int culled = 0;
    for (int mi = 0; mi < n; ++mi) {
        for (float frame : {0.0f, 10.5f, 37.0f}) {
            float model[16], got[16];
            nivra_mesh_model(0, mi, frame, model);
            const bool want = nivra_mesh_frustum_cull(0, mi, frame, planes);
            culled += want ? 1 : 0;
            EXPECT_EQ(nivra_mesh_frustum_cull_model(0, mi, frame, planes, got), want) << mi;
            EXPECT_EQ(memcmp(got, model, sizeof model), 0) << mi;  // written culled or not
            EXPECT_EQ(nivra_mesh_frustum_cull_model(0, mi, frame, planes, nullptr), want) << mi;
            // Without planes nothing is culled, and the model is still written.
            memset(got, 0, sizeof got);
            EXPECT_FALSE(nivra_mesh_frustum_cull_model(0, mi, frame, nullptr, got)) << mi;
            EXPECT_EQ(memcmp(got, model, sizeof model), 0) << mi;
        }
        // The whole record from one call: the cull test, and for a kept mesh
        // colour and previous rows, against the separate accessors. Previous
        // frames just before, far before and after the frame.
        const std::pair<float, float> pairs[] = {
            {10.5f, 9.5f}, {0.0f, -1.0f}, {37.0f, 36.0f}, {10.5f, 39.0f}, {20.25f, 2.0f}, {11.0f, 10.0f}};
        for (const auto& [frame, prev] : pairs) {
            float want[32], got[32], prev_m[16];
            nivra_mesh_model(0, mi, frame, want);
            nivra_mesh_model(0, mi, prev, prev_m);
            const bool cull = nivra_mesh_frustum_cull(0, mi, frame, planes);
            const float white[4] = {1, 1, 1, 1};
            if (nivra_mesh_has_color_keys(0, mi)) {
                nivra_mesh_color(0, mi, frame, want + 16);
            } else {
                memcpy(want + 16, white, sizeof white);
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) want[20 + 4 * r + c] = prev_m[4 * c + r];
            }
            memset(got, 0, sizeof got);
            EXPECT_EQ(nivra_mesh_cull_instance(0, mi, frame, prev, planes, got), cull) << mi;
            EXPECT_EQ(memcmp(got, want, cull ? 16 * 4 : sizeof want), 0) << mi << " at " << frame;
            EXPECT_EQ(nivra_mesh_cull_instance(0, mi, frame, prev, planes, nullptr), cull) << mi;
            memset(got, 0, sizeof got);
            EXPECT_FALSE(nivra_mesh_cull_instance(0, mi, frame, prev, nullptr, got)) << mi;
            EXPECT_EQ(memcmp(got, want, sizeof want), 0) << mi << " at " << frame;
        }
        EXPECT_EQ(nivra_mesh_material_key(0, mi),
                  double((int64_t(nivra_mesh_tex(0, mi)) + 128) * 65536 +
                         (int64_t(nivra_mesh_normal_tex(0, mi)) + 128) * 256 +
                         nivra_mesh_uv_mode(0, mi)))
            << mi;
    }
    EXPECT_GT(culled, 0);

    // Bad indices: not culled, identity written; the key of the default
    // material (no texture, no normal map, UV mode 0).
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::pair<int, int> bad[] = {{-1, 0}, {1, 0}, {0, -1}, {0, n}};
    for (const auto& [si, mi] : bad) {
        float got[16];
        memset(got, 0x7f, sizeof got);
        EXPECT_FALSE(nivra_mesh_frustum_cull_model(si, mi, 1.0f, planes, got)) << si << " " << mi;
        EXPECT_EQ(memcmp(got, identity, sizeof got), 0) << si << " " << mi;
        EXPECT_FALSE(nivra_mesh_frustum_cull_model(si, mi, 1.0f, planes, nullptr));
        EXPECT_EQ(nivra_mesh_material_key(si, mi), 127.0 * 65536 + 127.0 * 256) << si << " " << mi;
        float rec[32];
        memset(rec, 0x7f, sizeof rec);
        EXPECT_FALSE(nivra_mesh_cull_instance(si, mi, 1.0f, 0.0f, planes, rec));
        const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const float white[4] = {1, 1, 1, 1};
        EXPECT_EQ(memcmp(rec, identity, sizeof identity), 0) << si << " " << mi;
        EXPECT_EQ(memcmp(rec + 16, white, sizeof white), 0) << si << " " << mi;
        EXPECT_EQ(memcmp(rec + 20, rows, sizeof rows), 0) << si << " " << mi;
        EXPECT_FALSE(nivra_mesh_cull_instance(si, mi, 1.0f, 0.0f, planes, nullptr));
    }
}

// The scripts and the host fill and read one record layout: the scripts'
// offsets table names the same floats as the host's constants, and the
// record fills the stride exactly (colour 4 floats, three previous rows).
TEST(InstanceRecord, ScriptOffsetsAreTheHostLayout) {
    ASSERT_TRUE(rs_module_state());
    const struct {
        const char* field;
        int host;
    } fields[] = {
        {"model", INSTANCE_MODEL},
        {"color", INSTANCE_COLOR},
        {"prev_rows", INSTANCE_PREV_ROWS},
        {"stride", INSTANCE_STRIDE_FLOATS},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(rs_eval(std::string("require('batcher').RECORD.") + f.field), std::to_string(f.host))
            << f.field;
    }
    EXPECT_EQ(rs_eval("(function() local n = 0; for _ in pairs(require('batcher').RECORD) do "
                      "n = n + 1 end; return n end)()"),
              "4");
    EXPECT_EQ(INSTANCE_COLOR, INSTANCE_MODEL + 16);
    EXPECT_EQ(INSTANCE_PREV_ROWS, INSTANCE_COLOR + 4);
    EXPECT_EQ(INSTANCE_STRIDE_FLOATS, INSTANCE_PREV_ROWS + 12);
    EXPECT_EQ(NIVRA_INSTANCE_STRIDE_FLOATS, INSTANCE_STRIDE_FLOATS);
}

// The whole scene's discovery in one call against the calls per mesh: the
// same meshes kept in order with their vertex arrays, index counts, material
// keys and records, the same count culled; the count asked for clamped to the
// scene; bad arguments keep nothing.
TEST(Packing, OneCallDiscoveryAgreesWithTheCallsPerMesh) {
    ASSERT_TRUE(rs_window());
    LoadedDemo demo(packing_demo());
    ASSERT_TRUE(demo.ok());
    float planes[24];
    camera_planes(planes);
    const int n = nivra_scene_mesh_count(0);
    std::vector<int32_t> draws(3 * size_t(n + 10));
    std::vector<double> keys(size_t(n + 10));
    std::vector<float> recs(32 * size_t(n + 10));
    const std::pair<float, float> frames[] = {{10.5f, 9.5f}, {0.0f, -1.0f}, {37.0f, 36.0f}, {20.25f, 2.0f}};
    for (const auto& [frame, prev] : frames) {
        for (int asked : {n, 40, n + 10, 0}) {
            SCOPED_TRACE(std::to_string(frame) + ", " + std::to_string(asked) + " meshes asked");
            std::vector<int32_t> want_draws;
            std::vector<double> want_keys;
            std::vector<float> want_recs;
            int want_culled = 0;
            for (int mi = 0; mi < std::min(asked, n); ++mi) {
                if (!nivra_mesh_visible(0, mi, frame)) continue;
                float rec[32];
                if (nivra_mesh_cull_instance(0, mi, frame, prev, planes, rec)) {
                    ++want_culled;
                    continue;
                }
                int ic = 0;
                const unsigned vao = nivra_mesh_geom(0, mi, frame, &ic);
                if (vao == 0 || ic <= 0) continue;
                want_draws.insert(want_draws.end(), {mi, int32_t(vao), ic});
                want_keys.push_back(nivra_mesh_material_key(0, mi));
                want_recs.insert(want_recs.end(), rec, rec + 32);
            }
            int culled = -1;
            const int kept = nivra_meshes_discover(0, frame, prev, planes, asked, draws.data(), keys.data(),
                                                   recs.data(), &culled);
            ASSERT_EQ(kept, int(want_keys.size()));
            EXPECT_EQ(culled, want_culled);
            EXPECT_EQ(std::vector<int32_t>(draws.begin(), draws.begin() + 3 * kept), want_draws);
            EXPECT_EQ(std::vector<double>(keys.begin(), keys.begin() + kept), want_keys);
            if (kept > 0) {
                EXPECT_EQ(memcmp(recs.data(), want_recs.data(), want_recs.size() * 4), 0);
            }
            if (asked == n) {
                EXPECT_GT(culled, 0);
                EXPECT_LT(kept + culled, n);  // some hidden
            }
        }
    }
    // Bad scenes and missing arrays keep nothing; the culled count is 0.
    int culled = -1;
    EXPECT_EQ(nivra_meshes_discover(-1, 10.5f, 9.5f, planes, n, draws.data(), keys.data(), recs.data(), &culled), 0);
    EXPECT_EQ(culled, 0);
    EXPECT_EQ(nivra_meshes_discover(1, 10.5f, 9.5f, planes, n, draws.data(), keys.data(), recs.data(), nullptr), 0);
    EXPECT_EQ(nivra_meshes_discover(0, 10.5f, 9.5f, planes, n, nullptr, keys.data(), recs.data(), nullptr), 0);
    EXPECT_EQ(nivra_meshes_discover(0, 10.5f, 9.5f, planes, n, draws.data(), nullptr, recs.data(), nullptr), 0);
    EXPECT_EQ(nivra_meshes_discover(0, 10.5f, 9.5f, planes, n, draws.data(), keys.data(), nullptr, nullptr), 0);
    // Without planes nothing is culled.
    EXPECT_GT(nivra_meshes_discover(0, 10.5f, 9.5f, nullptr, n, draws.data(), keys.data(), recs.data(), &culled), 0);
    EXPECT_EQ(culled, 0);
}

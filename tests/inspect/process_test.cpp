// nivra-inspect run as a process on writer-made files: the reader's messages,
// JSON values equal to what was written, and the exit status of failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "demowriter/demo_writer.h"
#include "support/process_run.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

const char* kInspect = NIVRA_BINARY_DIR "/tools/inspect/nivra-inspect";

using Result = ProcessResult;

// The directory is made on the first call and shared by later ones. The lambda can use dir without
// a capture because dir is static, and having no capture is what lets it convert to the plain
// function pointer atexit needs. It is registered after dir is constructed, so it runs before dir
// is destroyed.
std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        dir = test_make_temp_dir("inspect");
        // Every test writes its files here: without it none can run.
        if (dir.empty()) {
            fprintf(stderr, "FAILED: no temporary directory\n");
            exit(1);
        }
        atexit([] { test_remove_temp_dir(dir); });
    }
    return dir;
}

// The arguments are pasted into one command string, so a space separates them, which the two-file
// usage case relies on. The checks use EXPECT because ASSERT cannot be used in a function that
// returns a value; the caller gets the result even when a check fails.
Result run(const std::string& args) {
    Result r = run_process(std::string(kInspect) + " " + args, false);
    // Under the sanitizers a report would also exit 1: never let it pass as a clean failure.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << args << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << args << "\n" << r.err;
    return r;
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed to a child process. Saving under a name already used replaces the old
// content, so a loop can reuse one name.
std::string save(const Bytes& b, const char* name) {
    std::string path = temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
    return path;
}

// Two lowercase digits per byte, with a leading zero where needed, to match the dumped hash text:
// 0x5A gives "5a" and 0x07 gives "07". The buffer holds the two digits and the terminator.
std::string hex(const std::vector<uint8_t>& h) {
    std::string s;
    char buf[3];
    for (uint8_t c : h) std::snprintf(buf, sizeof(buf), "%02x", c), s += buf;
    return s;
}

// One of everything the file format carries.
DwDemo full_demo(void) {
    DwDemo d;
    DwMesh cube = dw_mesh_cube(2);
    // Only the second geom is switched to the raw codec, so reading this one mesh has to follow
    // the codec stored per geom.
    cube.geoms[1].vtx.codec = cube.geoms[1].idx.codec = DW_CODEC_RAW;
    d.meshes.push_back(cube);
    DwMesh keys;
    keys.mode = 1;
    // Three keys of different size: a triangle at frame 0, a cube at 10 and nothing at 20. The
    // empty key must come back as a key with zero counts, not vanish. The flag set on the cube is
    // what makes its cpu_vertex_count 24, while the triangle reports 0.
    DwGeom k0 = dw_geom_triangle(), k1 = dw_geom_cube(0.5f), empty;
    k0.frame = 0, k1.frame = 10, empty.frame = 20;
    k1.flags[0] = 1;
    keys.geoms = {k0, k1, empty};
    d.meshes.push_back(keys);
    DwMesh vat;
    vat.mode = 2;
    vat.geoms.push_back(dw_geom_triangle());
    vat.vat.frame_start = 4;
    vat.vat.frame_count = 3;
    vat.vat.vat_mode = -1;
    vat.vat.vat_param = 2;
    // Three frames of three vertices with three floats each, so 27 values, and the same for the
    // normals. The array sizes must follow frame_count and the triangle's vertex count if either
    // is changed.
    vat.vat.positions.assign(3 * 3 * 3, 0.25f);
    vat.vat.normals.assign(3 * 3 * 3, 1.0f);
    d.meshes.push_back(vat);

    // A 2x2 RGBA image, four bytes per pixel. The last pixel has alpha 9, so the image is not
    // fully opaque.
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    DwTexture t;
    t.name = "Cube_basecolor.avif";
    t.filter = 1, t.wrap = 2;
    EXPECT_TRUE(dw_avif_encode_rgba8(px, 2, 2, &t.image));
    d.textures.push_back(t);
    const float hdr[2 * 4 * 3] = {0.5f, 1, 2, 4, 8, 16, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0.1f, 0.2f, 0.3f, 5, 5, 5};
    // Both environments share the same pixels and differ in the red of the sun colour, 2 for the
    // first and 3 for the second. That lets the JSON test tell that entry 1 really is the second
    // one.
    for (int k = 0; k < 2; k++) {
        DwEnv e;
        EXPECT_TRUE(dw_avif_encode_env(hdr, 4, 2, &e.image));
        e.sun_color[0] = 2.0f + k;
        d.envs.push_back(e);
    }

    DwScene& s = dw_add_scene(&d, "intro");
    s.frame_start = 0, s.frame_end = 48, s.fps = 24.0f;
    s.scalars.push_back({"env_bg_strength", {{0, 1.5f}, {10, 2.0f}}});
    DwScalarSet set;
    set.tracks.push_back({"Array.Count.x", {{1, 3.0f}}});
    s.sets.push_back(set);
    s.mb.enabled = 1, s.mb.steps = 12;
    // Three materials on a mesh with two geoms. The object is expected to come back as three draws
    // on submeshes 0, 1 and 0, so the third material has no geom of its own and lands on the
    // first. The settings below are spread over the materials so that a mix-up between draws
    // shows.
    DwObject o = dw_object(0, 3);
    o.track.keys = {dw_key(0, -1, 0, 0), dw_key(10, 1, 2, 3)};
    o.driver.present = true;
    o.driver.channels.push_back({2, "frame*0.01"});
    o.materials[0].tex = 0;
    o.materials[0].normal_tex = -2;
    o.materials[1].uv_mode = 2;
    o.materials[1].triplanar_xz_tex = 0;
    // Only the third component is changed. The dump must show {1, 1, 4}, so the other two keep the
    // default of 1.
    o.materials[1].triplanar_bbox_max[2] = 4.0f;
    o.materials[2].color_keys.push_back({5, {1, 0.5f, 0.25f, 1}});
    o.vis = {{0, 5}, {10, 20}};
    o.matrix_flag = 2;
    o.offset_matrix[12] = 7.0f;
    // An index into the scene's list of scalar sets, here the one pushed above; its track must
    // reappear under the draw's scalars.
    o.set_index = 0;
    s.objects.push_back(o);
    s.objects.push_back(dw_object(1));
    s.objects.push_back(dw_object(2));
    s.camera.keys = {dw_key(0, 0, 0, -5), dw_key(48, 0, 0, -10)};
    s.cam_driver.present = true;
    s.cam_driver.channels = {{0, "sin(frame)"}, {5, "frame*2"}};
    s.ortho = 1;
    s.fov_keys = {{0, 0.5f}, {48, 0.9f}};
    s.cuts = {{0, "wide"}, {24, "close"}};
    DwLight l;
    l.radius = 2.0f;
    l.track.keys = {dw_key(0, 1, 2, 3)};
    l.colors = {{1, 0.5f, 0.25f}};
    s.lights.push_back(l);
    s.has_env = true;
    // Background and lighting use different environments, so swapping the two indices on write or
    // read would be noticed.
    s.env.env_bg = 0, s.env.env_light = 1;
    s.env.sun_dir[2] = -1.0f;
    d.fps = 24.0f, d.frame_start = 0, d.frame_end = 48;
    d.strips = {{0, 1, 0, 48, 0}};
    return d;
}

// The size check comes first because the loop indexes j without a bound of its own, and reading
// past the end of a const array is undefined. The ASSERT leaves only this helper, so the calling
// test continues with its other checks.
void expect_vec(const json& j, std::initializer_list<float> want, float tol = 1e-5f) {
    ASSERT_EQ(j.size(), want.size()) << j;
    size_t i = 0;
    for (float w : want) EXPECT_NEAR(j[i++].get<float>(), w, tol) << j;
}

TEST(Inspect, JsonHoldsWhatWasWritten) {
    DwDemo d = full_demo();
    DwLayout lay;
    Bytes b;
    // The writer also fills in the layout, which gives the byte range and hash of the pool
    // entries. The dump is compared with these, so offsets need not be worked out by hand.
    ASSERT_TRUE(dw_write(d, &b, &lay));
    Result r = run("--json " + save(b, "full.demo"));
    ASSERT_EQ(r.status, 0) << r.err;
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw, and the
    // next check can then print the raw output.
    json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_EQ(j["magic"], "DM19");
    EXPECT_EQ(j["size"], b.size());
    // Comparing whole objects is stricter than comparing fields: an extra or missing key fails
    // too. The order of the keys does not matter.
    EXPECT_EQ(j["counts"], json({{"scenes", 1}, {"meshes", 3}, {"textures", 1}, {"envs", 2}, {"strips", 1}}));
    EXPECT_EQ(j["strips"][0], json({{"scene", 0}, {"channel", 1}, {"gstart", 0}, {"gend", 48}, {"sstart", 0}}));
    EXPECT_EQ(j["messages"][0], "DM19: 1 scene(s), 3 shared mesh(es), 1 shared texture(s), 2 env(s)");
    EXPECT_EQ(j["messages"].back(), "Demo loaded: 1 scene(s), 1 strip(s), 24.0 fps, frames 0-48");

    // Mesh pool: modes, per-key sizes, stored hashes and where each entry lies.
    const json& m = j["meshes"];
    ASSERT_EQ(m.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(m[i]["hash"]["stored"], hex(lay.mesh_hashes[i]));
        EXPECT_EQ(m[i]["hash"]["matches"], true);
        EXPECT_EQ(m[i]["begin"], lay.meshes[i].begin);
        EXPECT_EQ(m[i]["end"], lay.meshes[i].end);
        // The pool was filled in the order plain, keyed and vertex animation, with modes 0, 1 and
        // 2, so the mode equals the index.
        EXPECT_EQ(m[i]["mode"], i);
    }
    EXPECT_EQ(m[0]["keys"].size(), 2u);
    // A cube with separate vertices per face has 6 x 4 = 24 of them, and 6 faces x 2 triangles x 3
    // = 36 indices. This is the geom stored raw, so the counts also show that its codec was
    // followed.
    EXPECT_EQ(m[0]["keys"][1]["vertex_count"], 24);
    EXPECT_EQ(m[0]["keys"][1]["index_count"], 36);
    const json& k = m[1]["keys"];
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0], json({{"frame", 0}, {"vertex_count", 3}, {"index_count", 3}, {"cpu_vertex_count", 0}}));
    EXPECT_EQ(k[1], json({{"frame", 10}, {"vertex_count", 24}, {"index_count", 36}, {"cpu_vertex_count", 24}}));
    EXPECT_EQ(k[2], json({{"frame", 20}, {"vertex_count", 0}, {"index_count", 0}, {"cpu_vertex_count", 0}}));
    EXPECT_EQ(m[2]["vat"], json({{"frame_start", 4}, {"frame_count", 3}, {"vertex_count", 3}, {"rows", 3},
                                 {"frame_step", 2}}));
    expect_vec(m[0]["center"], {0, 0, 0});
    // The distance from the centre to a corner at (1, 1, 1) is the square root of 1 + 1 + 1.
    EXPECT_NEAR(m[0]["radius"].get<float>(), std::sqrt(3.0f), 1e-5f);

    const json& t = j["textures"][0];
    EXPECT_EQ(t["name"], "Cube_basecolor.avif");
    EXPECT_EQ(t["filter"], 1);
    EXPECT_EQ(t["wrap"], 2);
    EXPECT_EQ(t["hash"]["matches"], true);
    EXPECT_EQ(t["image_size"], d.textures[0].image.size());
    const json& e = j["envs"][1];
    EXPECT_EQ(e["image"], json({{"width", 4}, {"height", 2}, {"depth", 12}}));
    expect_vec(e["sun_color"], {3, 1, 1});
    EXPECT_EQ(e["hash"]["matches"], true);

    const json& s = j["scenes"][0];
    EXPECT_EQ(s["name"], "intro");
    EXPECT_EQ(s["frame_end"], 48);
    const json& cam = s["camera"];
    ASSERT_EQ(cam["keys"].size(), 2u);
    // Matrices are column-major, so the translation sits in elements 12 to 14, here z = -10 from
    // the second camera key. The tolerance is wider than the default because key transforms do not
    // come back exactly.
    expect_vec(cam["keys"][1]["m"], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1}, 1e-4f);
    EXPECT_EQ(cam["driver"]["channels"][1], json({{"target", 5}, {"expr", "frame*2"}}));
    EXPECT_EQ(cam["ortho"], true);
    EXPECT_EQ(cam["fov_keys"].size(), 2u);
    EXPECT_EQ(cam["cuts"][1], json({{"frame", 24}, {"name", "close"}}));
    expect_vec(s["lights"][0]["keys"][0]["position"], {1, 2, 3});
    expect_vec(s["lights"][0]["keys"][0]["color"], {1, 0.5f, 0.25f});
    EXPECT_EQ(s["scalars"][0]["name"], "env_bg_strength");
    EXPECT_EQ(s["motion_blur"]["steps"], 12);
    EXPECT_EQ(s["environment"]["bg_env"], 0);
    EXPECT_EQ(s["environment"]["light_env"], 1);

    const json& dr = s["draws"];
    ASSERT_EQ(dr.size(), 5u);
    // The first object gives one draw per material, three in all, and the other two objects give
    // one each. The draws keep the order of the objects, so indices 3 and 4 are the keyed and the
    // vertex-animated mesh.
    const int mesh_of[5] = {0, 0, 0, 1, 2}, sub_of[5] = {0, 1, 0, 0, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(dr[i]["mesh"], mesh_of[i]) << i;
        EXPECT_EQ(dr[i]["submesh"], sub_of[i]) << i;
    }
    EXPECT_EQ(dr[0]["material"]["normal_tex"], -2);
    EXPECT_FALSE(dr[0]["driver"].is_null());
    EXPECT_TRUE(dr[1]["driver"].is_null()) << "only the first draw holds the driver";
    EXPECT_EQ(dr[1]["material"]["triplanar_xz_tex"], 0);
    expect_vec(dr[1]["material"]["triplanar_bbox_max"], {1, 1, 4});
    EXPECT_EQ(dr[2]["color_keys"][0]["frame"], 5);
    // Visibility, camera following, the offset matrix and the scalar set were given once on the
    // object, yet they are read here from its third draw. Unlike the driver, they are not held by
    // the first draw alone.
    EXPECT_EQ(dr[2]["vis"], json({{0, 5}, {10, 20}}));
    EXPECT_EQ(dr[2]["follows_camera"], true);
    EXPECT_NEAR(dr[2]["offset_matrix"][12].get<float>(), 7.0f, 1e-6f);
    EXPECT_EQ(dr[2]["scalars"][0]["name"], "Array.Count.x");
    expect_vec(dr[0]["keys"][1]["m"], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, 1e-4f);
    EXPECT_EQ(dr[3]["geom_keys"].size(), 3u);
    EXPECT_TRUE(dr[3]["offset_matrix"].is_null());
    EXPECT_EQ(dr[4]["vat"]["frame_count"], 3);
}

// The written object asks for triplanar texture 5, but the older format has no place for the
// triplanar block. The reader must keep uv_mode 2 and fill in its defaults: texture -1 and a box
// from 0 to 1. The 5 was chosen unlike the default, so a value that slipped through would be seen.
TEST(Inspect, Dm18ReadsTriplanarMaterialsWithoutTheBlock) {
    DwDemo d;
    // Exactly four characters are copied, without the terminator, since the magic is four bytes
    // long.
    std::memcpy(d.magic, "DM18", 4);
    d.meshes.push_back(dw_mesh_cube());
    DwObject o = dw_object(0);
    o.materials[0].uv_mode = 2;
    o.materials[0].triplanar_xz_tex = 5;
    dw_add_scene(&d, "old").objects.push_back(o);
    Bytes b;
    ASSERT_TRUE(dw_write(d, &b));
    Result r = run("--json " + save(b, "old.demo"));
    ASSERT_EQ(r.status, 0) << r.err;
    json mat = json::parse(r.out)["scenes"][0]["draws"][0]["material"];
    EXPECT_EQ(mat["uv_mode"], 2);
    EXPECT_EQ(mat["triplanar_xz_tex"], -1);
    expect_vec(mat["triplanar_bbox_min"], {0, 0, 0});
    expect_vec(mat["triplanar_bbox_max"], {1, 1, 1});
}

TEST(Inspect, TextModePrintsTheReaderLinesThenASummary) {
    Bytes b;
    ASSERT_TRUE(dw_write(full_demo(), &b));
    std::string path = save(b, "text.demo");
    Result r = run(path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The numbers follow from full_demo: 3 meshes, 1 texture and 2 environments make the 6 hashes,
    // and the 5 draws come from 3 + 1 + 1. Other output may stand between these lines, but their
    // order must hold.
    const char* lines[] = {
        "DM19: 1 scene(s), 3 shared mesh(es), 1 shared texture(s), 2 env(s)\n",
        "  Camera driver: 2 expression(s)\n",
        "  Strip 0: scene 0, ch 1, frames 0-48, src_start 0\n",
        "Demo loaded: 1 scene(s), 1 strip(s), 24.0 fps, frames 0-48\n",
        "hashes: 6 of 6 match their bytes\n",
        "scene 0 'intro': 5 draws, 2 cam keys, 1 lights, 2 cuts, frames 0-48\n",
    };
    // Each search starts at the previous match, so a line printed too early is not found. After a
    // miss the position stays where it was, and the remaining lines are still checked.
    size_t at = 0;
    for (const char* l : lines) {
        size_t p = r.out.find(l, at);
        EXPECT_NE(p, std::string::npos) << "missing or out of order: " << l << "in:\n" << r.out;
        if (p != std::string::npos) at = p;
    }
}

TEST(Inspect, WrongHashesAreReportedNotFatal) {
    DwDemo d = full_demo();
    // The given hash replaces the computed one, and 16 bytes of 0x5A must be dumped as 32 hex
    // digits. The geometry is untouched, so only the comparison fails while the load succeeds with
    // status 0.
    d.meshes[0].hash.kind = DW_HASH_GIVEN;
    std::memset(d.meshes[0].hash.hash, 0x5A, 16);
    d.textures[0].hash.kind = DW_HASH_ZERO;
    Bytes b;
    ASSERT_TRUE(dw_write(d, &b));
    Result r = run("--json " + save(b, "hash.demo"));
    ASSERT_EQ(r.status, 0) << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["meshes"][0]["hash"]["stored"], "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    EXPECT_EQ(j["meshes"][0]["hash"]["matches"], false);
    EXPECT_EQ(j["meshes"][1]["hash"]["matches"], true);
    // A zero hash is reported as having none, and it does not count as a match either. The
    // untouched second mesh above still matches, so one wrong entry does not affect its
    // neighbours.
    EXPECT_EQ(j["textures"][0]["hash"]["none"], true);
    EXPECT_EQ(j["textures"][0]["hash"]["matches"], false);
}

TEST(Inspect, FailedLoadsExitOneWithAClearMessage) {
    DwDemo base = full_demo();
    DwLayout lay;
    Bytes good;
    ASSERT_TRUE(dw_write(base, &good, &lay));
    // Each variant is a copy of the good demo with one value broken: a mesh index of 5 in a pool
    // of 3, and an unknown mode. Keeping the rest valid ties the message to that value.
    DwDemo bad_index = base;
    bad_index.scenes[0].objects[1].mesh = 5;
    DwDemo bad_mode = base;
    bad_mode.meshes[1].mode = 7;
    Bytes wrong_magic = good;
    std::memcpy(wrong_magic.data(), "DM20", 4);
    // The cuts are taken from the writer's layout instead of fixed offsets, so they stay in the
    // intended part when the demo changes. For example, begin + 40 of mesh 1 leaves mesh 0 whole,
    // and the error must name shared mesh 1. The strips come last, so dropping one byte cuts into
    // them.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* err;  // expected on stderr ("" for no reader line)
    } cases[] = {
        {"three bytes", Bytes(good.begin(), good.begin() + 3), "is truncated or corrupt at byte 0 (reading magic)"},
        {"empty", Bytes(), "is truncated or corrupt at byte 0 (reading magic)"},
        {"wrong magic", wrong_magic, "expected DM18/DM19 format in '"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 10), ""},
        {"cut in a mesh entry", Bytes(good.begin(), good.begin() + (long)lay.meshes[1].begin + 40),
         "demo_load: failed loading DMO9 shared mesh 1"},
        {"cut in a texture", Bytes(good.begin(), good.begin() + (long)lay.textures[0].begin + 30), ""},
        {"cut in a scene", Bytes(good.begin(), good.begin() + (long)lay.scenes[0].begin + 100), ""},
        {"cut in the strips", Bytes(good.begin(), good.end() - 1), ""},
    };
    for (const Case& c : cases) {
        Result r = run(save(c.bytes, "bad.demo"));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("nivra-inspect: failed to load '"), std::string::npos) << c.name << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
    Bytes b;
    // These two files are complete but carry invalid values, so the writer has to accept them
    // unchecked; only the reader is expected to refuse them.
    ASSERT_TRUE(dw_write(bad_index, &b));
    Result r = run(save(b, "index.demo"));
    EXPECT_EQ(r.status, 1);
    // The two lines are matched as one string: the cause must come first, directly followed by the
    // scene it stopped.
    EXPECT_NE(r.err.find("DMO9: mesh pool index 5 out of range (pool=3)\n"
                         "demo_load: failed loading DMO9 scene 0\n"),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(dw_write(bad_mode, &b));
    r = run("--json " + save(b, "mode.demo"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("dmo9 mesh pool: unknown mode 7\n"), std::string::npos) << r.err;
    json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "a failed load still dumps what was read";
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["meshes"][1]["read_ok"], false);
}

TEST(Inspect, EveryTruncationFailsCleanly) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    dw_add_scene(&d, "s").objects.push_back(dw_object(0));
    d.strips = {{0, 0, 0, 10, 0}};
    Bytes b;
    ASSERT_TRUE(dw_write(d, &b));
    // Every prefix of a small file; a stride keeps the process count modest.
    for (size_t n = 0; n < b.size(); n += 17) {
        Result r = run(save(Bytes(b.begin(), b.begin() + (long)n), "prefix.demo"));
        ASSERT_EQ(r.status, 1) << n << " bytes: " << r.err;
    }
    // The whole file must load, otherwise the failures above could come from the demo itself and
    // not from the cuts.
    EXPECT_EQ(run(save(b, "whole.demo")).status, 0);
}

TEST(Inspect, UsageErrorsExitTwo) {
    // In turn: no file at all, an unknown option, two files, and an option without a file.
    const char* cases[] = {"", "--bogus x.demo", "a.demo b.demo", "--json"};
    for (const char* args : cases) {
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << "'" << args << "'";
        EXPECT_NE(r.err.find("usage: nivra-inspect"), std::string::npos) << args;
    }
    // A well-formed command naming an absent file is a failed load, so it exits 1 and not 2.
    Result missing = run(temp_dir() + "/no_such.demo");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
}

// A FIFO would block the read forever and /dev/zero would grow it until the
// process aborts: only regular files are read.
TEST(Inspect, OnlyRegularFilesAreRead) {
    const std::string fifo = temp_dir() + "/fifo.demo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), temp_dir()}) {
        // The timeout turns a blocked read into a failing status instead of a hung test run:
        // timeout exits with 124 when it has to stop the command, which is not the expected 1. The
        // process is started directly because run() has no room for a prefix before the binary.
        Result r = run_process("timeout 20 " + std::string(kInspect) + " " + path, false);
        EXPECT_EQ(r.status, 1) << path << ": " << r.err;
        EXPECT_NE(r.err.find("demo_load: '" + path + "' is not a regular file\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nivra-inspect: cannot read '" + path + "'"), std::string::npos) << r.err;
    }
    unlink(fifo.c_str());
}

}  // namespace

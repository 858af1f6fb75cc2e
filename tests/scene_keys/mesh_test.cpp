// Mesh transforms, colour, visibility, culling and named scalar tracks.
#include <gtest/gtest.h>

#include <cmath>

#include "anim_fixture.h"
#include "nivra_api/api_anim.h"
#include "scene_keys/scene_eval.h"

using namespace anim_test;

namespace {

// Each test builds scenes and meshes in a DemoFixture, then queries them through the nivra_*
// calls, which take scene and mesh by index. Those indices are the order of the add_scene and
// add_mesh calls, so inserting a mesh in the middle of a setup shifts the case tables below it.
// Results are held against hand-computed values, with a tolerance for matrices and exact
// comparison where the numbers are exactly representable. Two tests also call the internal
// evaluation functions and require them to agree with the API.
void expect_near(const float* got, const Mat& want, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want.m[i], 1e-5f) << what << " element " << i;
}

// Matrices are column-major with the translation in elements 12 to 14. Column 0 becomes (0, 1) and
// column 1 becomes (-1, 0), so +x turns to +y and +y turns to -x.
Mat rot_z90() {
    Mat r = identity();
    r.m[0] = 0; r.m[1] = 1; r.m[4] = -1; r.m[5] = 0;
    return r;
}

}  // namespace

TEST(MeshModel, SourcesAndOffsets) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    // Camera: a driver moving along x, and keys that must then be ignored.
    s.cam_driver = fx.driver(0, 0, 10);
    // Only x is animated; y and z keep the driver's base values. At frame 4 the camera therefore
    // stands at (4, 0, 10), which the follower case expects.
    DemoFixture::add_channel(s.cam_driver, 0, "frame");
    s.cam_keys[0] = mkey(0, translation(-1, -1, -1));
    s.cam_key_count = 1;
    // `s` is used again after this second add_scene, so the fixture has to keep earlier scene
    // references valid.
    Scene& keyed_cam = fx.add_scene();
    keyed_cam.cam_keys[0] = mkey(0, translation(0, 0, 0));
    keyed_cam.cam_keys[1] = mkey(10, translation(0, 0, -20));
    keyed_cam.cam_key_count = 2;

    // The rotation makes the multiplication order visible. The right operand applies first, so the
    // offset's own translation is (0, 1, 0), and translation(5, 0, 0) times the offset puts the
    // mesh at (5, 1, 0). Swapped operands would give (0, 6, 0).
    Mat offset = mul(rot_z90(), translation(1, 0, 0));

    fx.add_mesh(s);  // no keys: identity
    SceneMesh& keyed = fx.add_mesh(s);
    fx.set_keys(keyed, {mkey(0, translation(0, 0, 0)), mkey(10, translation(10, 0, 0))});
    SceneMesh& keyed_off = fx.add_mesh(s);
    fx.set_keys(keyed_off, {mkey(0, translation(0, 0, 0)), mkey(10, translation(10, 0, 0))});
    memcpy(keyed_off.offset_matrix, offset.m, sizeof offset.m);
    keyed_off.has_offset_matrix = 1;
    SceneMesh& driven = fx.add_mesh(s);  // the driver wins over its keys
    driven.driver = fx.driver(0, 5, 0);
    // The z channel gives 6 at frame 2 while y stays at its base of 5, hence the expected (0, 5,
    // 6). Any 9 in the result would mean the key below was used.
    DemoFixture::add_channel(driven.driver, 2, "frame*3");
    fx.set_keys(driven, {mkey(0, translation(9, 9, 9))});
    SceneMesh& follower = fx.add_mesh(s);  // camera wins over its own driver
    follower.follows_camera = 1;
    follower.has_offset_matrix = 1;
    memcpy(follower.offset_matrix, offset.m, sizeof offset.m);
    // The base of 100 on every axis is far from any camera position, so a mesh that used its own
    // driver would fail clearly.
    follower.driver = fx.driver(100, 100, 100);
    // This is mesh 0 of scene 1. At frame 5 its camera is halfway between z = 0 and z = -20, so
    // the model is translation(0, 0, -10) times the offset.
    SceneMesh& cam_key_follower = fx.add_mesh(keyed_cam);
    cam_key_follower.follows_camera = 1;
    cam_key_follower.has_offset_matrix = 1;
    memcpy(cam_key_follower.offset_matrix, offset.m, sizeof offset.m);

    struct Case {
        const char* what;
        int si, mi;
        float frame;
        Mat want;
    } cases[] = {
        {"no keys", 0, 0, 3.0f, identity()},
        {"keys", 0, 1, 2.5f, translation(2.5f, 0, 0)},
        {"keys x offset", 0, 2, 5.0f, mul(translation(5, 0, 0), offset)},
        {"driver", 0, 3, 2.0f, translation(0, 5, 6)},
        {"follows driven camera", 0, 4, 4.0f, mul(translation(4, 0, 10), offset)},
        {"follows keyed camera", 1, 0, 5.0f, mul(translation(0, 0, -10), offset)},
    };
    for (const Case& c : cases) {
        // No expected position contains 42, so a call that leaves `p` unwritten fails the
        // comparison.
        float m[16], p[3] = {42, 42, 42};
        nivra_mesh_model(c.si, c.mi, c.frame, m);
        expect_near(m, c.want, c.what);
        nivra_mesh_position(c.si, c.mi, c.frame, p);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j], c.want.m[12 + j], 1e-5f) << c.what;
        // The host's depth pass goes through the same evaluation.
        float internal[16];
        mesh_compute_model(&fx.demo()->scenes[c.si], &fx.demo()->scenes[c.si].meshes[c.mi], c.frame, internal);
        // There is no tolerance here: the API and the internal function must give the same floats,
        // or passes drawn from the two would not line up.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(internal[i], m[i]) << c.what;
    }
}

TEST(MeshColor, KeysAndDefault) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    fx.add_mesh(s);
    SceneMesh& tinted = fx.add_mesh(s);
    fx.set_colors(tinted, {ColorKey{0, {1, 0, 0, 1}}, ColorKey{4, {0, 0, 1, 0}}});
    float c[4];
    nivra_mesh_color(0, 0, 2.0f, c);
    // A mesh without colour keys is opaque white.
    for (float v : c) EXPECT_EQ(v, 1.0f);
    // Frame 1 is a quarter of the way from key 0 to key 4, so red and alpha fall to 0.75 and blue
    // rises to 0.25. These fractions are exact in binary, which permits EXPECT_EQ.
    nivra_mesh_color(0, 1, 1.0f, c);
    EXPECT_EQ(c[0], 0.75f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[2], 0.25f);
    EXPECT_EQ(c[3], 0.75f);
}

TEST(MeshVisibility, BitmapLookup) {
    DemoFixture fx;
    Scene& s = fx.add_scene(1, 100);
    SceneMesh& always = fx.add_mesh(s);
    (void)always;
    SceneMesh& one = fx.add_mesh(s);
    fx.set_vis(one, s, {{10, 20}});
    SceneMesh& overlap = fx.add_mesh(s);
    fx.set_vis(overlap, s, {{5, 15}, {10, 30}});
    SceneMesh& beyond = fx.add_mesh(s);
    // Both intervals reach outside the scene range 1 to 100 and are clipped to it. Frame 0 is
    // hidden although -50 to 3 covers it, and frame 101 is hidden although 90 to 500 covers it.
    fx.set_vis(beyond, s, {{90, 500}, {-50, 3}});
    Scene& from_zero = fx.add_scene(0, 10);
    SceneMesh& zero = fx.add_mesh(from_zero);
    // With a range starting at 0, this mesh shows how fractional frames are cut: -0.5 goes to 0
    // and is visible, while -1.0 is not. That is rounding toward zero; a floor would hide -0.5.
    fx.set_vis(zero, from_zero, {{0, 0}});

    // Interval ends are inclusive for the whole frame, so 20.5 still counts as frame 20. A mesh
    // without intervals is visible even at NAN, but one with intervals is hidden for NAN and for
    // values far beyond the range.
    struct Case {
        int si, mi;
        float frame;
        bool want;
    } cases[] = {
        {0, 0, -1e6f, true},  {0, 0, 50.0f, true},   {0, 0, 1e6f, true},   {0, 0, NAN, true},
        {0, 1, 9.5f, false},  {0, 1, 10.0f, true},   {0, 1, 10.9f, true},  {0, 1, 20.0f, true},
        {0, 1, 20.5f, true},  {0, 1, 21.0f, false},  {0, 1, NAN, false},   {0, 1, 1e30f, false},
        {0, 2, 4.99f, false}, {0, 2, 5.0f, true},    {0, 2, 12.0f, true},  {0, 2, 30.5f, true},
        {0, 2, 31.0f, false}, {0, 3, 100.0f, true},  {0, 3, 101.0f, false}, {0, 3, 1.0f, true},
        {0, 3, 0.0f, false},  {0, 3, 4.0f, false},   {1, 0, -0.5f, true},  {1, 0, -1.0f, false},
        {1, 0, 0.99f, true},  {1, 0, 1.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nivra_mesh_visible(c.si, c.mi, c.frame), c.want)
            << "scene " << c.si << " mesh " << c.mi << " @" << c.frame;
        EXPECT_EQ(mesh_visible_at_frame(&fx.demo()->scenes[c.si].meshes[c.mi], c.frame), c.want);
    }

    // The mesh without intervals contributes 1 at every frame. Frame 12 adds the 10 to 20 mesh and
    // the overlapping one, giving 3; the overlapping mesh counts once although both of its
    // intervals contain the frame.
    struct Count {
        float frame;
        int want;
    } counts[] = {{0.0f, 1}, {7.0f, 2}, {12.0f, 3}, {25.0f, 2}, {95.0f, 2}, {200.0f, 1}};
    for (const Count& c : counts) EXPECT_EQ(nivra_scene_visible_count(0, c.frame), c.want) << c.frame;
}

TEST(MeshCull, SphereAgainstPlanes) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    // One real plane, x >= 0 inside; the other five contain everything.
    float planes[24] = {1, 0, 0, 0};
    // A plane (0, 0, 0, 1) has distance 1 for every point, so these five cannot reject a sphere
    // and the outcome depends on plane 0 alone.
    for (int p = 1; p < 6; ++p) planes[4 * p + 3] = 1.0f;

    // A sphere is culled when its centre lies further than its radius behind a plane, so exact
    // contact at x = -1 is kept. Under a scaled model the radius grows with the larger axis scale,
    // even when that axis is parallel to the plane: scaling y by 2 gives radius 2, which still
    // reaches x >= 0 from -1.5.
    struct Case {
        const char* what;
        Mat model;
        float center[3];
        float radius;
        bool want;
    } cases[] = {
        {"inside", translation(3, 0, 0), {0, 0, 0}, 1.0f, false},
        {"touching from outside", translation(-1, 0, 0), {0, 0, 0}, 1.0f, false},
        {"just outside", translation(-1.001f, 0, 0), {0, 0, 0}, 1.0f, true},
        {"local centre moves it out", translation(-1, 0, 0), {-0.5f, 0, 0}, 1.0f, true},
        {"scale 2 on x doubles the radius", mul(translation(-1.5f, 0, 0), scaling(2, 1, 1)), {0, 0, 0}, 1.0f, false},
        {"scale 2 on y doubles it too", mul(translation(-1.5f, 0, 0), scaling(1, 2, 1)), {0, 0, 0}, 1.0f, false},
        {"unscaled at the same place", translation(-1.5f, 0, 0), {0, 0, 0}, 1.0f, true},
        {"radius 0 never culled", translation(-1000, 0, 0), {0, 0, 0}, 0.0f, false},
        {"negative radius never culled", translation(-1000, 0, 0), {0, 0, 0}, -1.0f, false},
    };
    for (const Case& c : cases) {
        SceneMesh& m = fx.add_mesh(s);
        fx.set_keys(m, {mkey(0, c.model)});
        memcpy(m.center, c.center, sizeof m.center);
        m.radius = c.radius;
        // The cases share one scene, so the mesh just added is the last one and its index is
        // mesh_count - 1.
        EXPECT_EQ(nivra_mesh_frustum_cull(0, s.mesh_count - 1, 0.0f, planes), c.want) << c.what;
    }

    // Any one of the six planes is enough, whatever its slot.
    SceneMesh& m = fx.add_mesh(s);
    // Without keys the mesh sits at the origin. Its distance to the plane z >= 5 is -5, well past
    // the radius of 1, so it must be culled from any slot.
    m.radius = 1.0f;
    for (int slot = 0; slot < 6; ++slot) {
        float pl[24] = {};
        for (int p = 0; p < 6; ++p) pl[4 * p + 3] = 1.0f;
        pl[4 * slot + 2] = 1.0f;   // z >= 5 inside
        pl[4 * slot + 3] = -5.0f;
        EXPECT_TRUE(nivra_mesh_frustum_cull(0, s.mesh_count - 1, 0.0f, pl)) << slot;
    }
}

TEST(NamedScalars, LookupRules) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    fx.add_scalar(s.scalars, s.scalar_count, "env_bg_strength", {{0, 0.0f}, {10, 2.0f}});
    fx.add_scalar(s.scalars, s.scalar_count, "fade", {{0, 5.0f}});
    SceneMesh& m = fx.add_mesh(s);
    fx.add_scalar(m.scalars, m.scalar_count, "Array.Count.x", {{10, 1.0f}, {20, 3.0f}});
    fx.add_scalar(m.scalars, m.scalar_count, "empty", {});
    fx.add_scalar(m.scalars, m.scalar_count, "Array.Count.x", {{0, 99.0f}});  // shadowed
    fx.add_scalar(m.scalars, m.scalar_count, "abcdefghijklmnopqrstuvwxyz01234", {{0, 31.0f}});
    fx.add_mesh(s);  // no tracks

    // The fallback is -7, a value no track holds, which separates "not found" from a track without
    // keys, which yields 0. At frame 15 the keyed track is halfway between 1 and 3, so 2 also
    // proves that the first of the two equal names is used and not the one holding 99.
    struct Case {
        const char* what;
        int si, mi;
        const char* name;
        float want;
    } cases[] = {
        {"keyed", 0, 0, "Array.Count.x", 2.0f},
        {"first of two equal names", 0, 0, "Array.Count.x", 2.0f},
        {"track without keys", 0, 0, "empty", 0.0f},
        {"case-sensitive", 0, 0, "array.count.x", -7.0f},
        {"prefix is no match", 0, 0, "Array", -7.0f},
        {"longer is no match", 0, 0, "Array.Count.xy", -7.0f},
        {"31-character name", 0, 0, "abcdefghijklmnopqrstuvwxyz01234", 31.0f},
        {"32 characters never match", 0, 0, "abcdefghijklmnopqrstuvwxyz012345", -7.0f},
        {"null name", 0, 0, nullptr, -7.0f},
        {"mesh without tracks", 0, 1, "Array.Count.x", -7.0f},
        {"bad mesh", 0, 2, "Array.Count.x", -7.0f},
        {"bad scene", 1, 0, "Array.Count.x", -7.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nivra_mesh_scalar(c.si, c.mi, c.name, -7.0f, 15.0f), c.want) << c.what;

    EXPECT_EQ(nivra_scene_scalar(0, "fade", -7.0f, 3.0f), 5.0f);
    // This name exists on the mesh only; a scene lookup does not search the meshes' tracks.
    EXPECT_EQ(nivra_scene_scalar(0, "Array.Count.x", -7.0f, 3.0f), -7.0f);
    EXPECT_EQ(nivra_scene_scalar(0, nullptr, -7.0f, 3.0f), -7.0f);
    EXPECT_EQ(nivra_scene_env_bg_strength_at(0, 2.5f), 0.5f);
    // A keyed 0 is returned as it is, while the light strength below has no track and falls back
    // to 1.
    EXPECT_EQ(nivra_scene_env_bg_strength_at(0, 0.0f), 0.0f);
    EXPECT_EQ(nivra_scene_env_light_strength_at(0, 5.0f), 1.0f);
}

// The direct sun is asked for by any key above 0 of "sun_light", at any frame.
TEST(SceneSunLight, AnyKeyAboveZeroOptsIn) {
    const struct {
        const char* what;
        const char* name;
        std::vector<ScalarKey> keys;
        int want;
    } cases[] = {
        {"one key of 1", "sun_light", {{0, 1.0f}}, 1},
        {"off, then on late", "sun_light", {{0, 0.0f}, {90, 0.25f}}, 1},
        {"every key 0", "sun_light", {{0, 0.0f}, {10, 0.0f}}, 0},
        {"negative", "sun_light", {{0, -1.0f}}, 0},
        {"no keys", "sun_light", {}, 0},
        {"another name", "sun_lights", {{0, 1.0f}}, 0},
    };
    for (const auto& c : cases) {
        // A new fixture per case keeps tracks from piling up: lookups take the first of equal
        // names, so an earlier "sun_light" would hide the later ones.
        DemoFixture fx;
        Scene& s = fx.add_scene();
        fx.add_scalar(s.scalars, s.scalar_count, c.name, c.keys);
        EXPECT_EQ(nivra_scene_sun_light(0), c.want) << c.what;
        EXPECT_EQ(nivra_scene_sun_light(1), 0) << "bad scene";
    }
}

TEST(MeshTriplanarBox, OutPointersAreOptional) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    SceneMesh& m = fx.add_mesh(s);
    float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
    memcpy(m.triplanar_bbox_min, lo, sizeof lo);
    memcpy(m.triplanar_bbox_max, hi, sizeof hi);
    float bmin[3] = {42, 42, 42}, bmax[3] = {42, 42, 42};
    nivra_mesh_triplanar_bbox(0, 0, bmin, bmax);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(bmin[j], lo[j]);
        EXPECT_EQ(bmax[j], hi[j]);
    }
    nivra_mesh_triplanar_bbox(0, 0, nullptr, nullptr);  // writes nothing, must not crash
    float only_max[3] = {42, 42, 42};
    // Mesh 7 does not exist. The maximum must still be overwritten with the default of 1, and the
    // null minimum skipped.
    nivra_mesh_triplanar_bbox(0, 7, nullptr, only_max);
    for (float v : only_max) EXPECT_EQ(v, 1.0f);
}

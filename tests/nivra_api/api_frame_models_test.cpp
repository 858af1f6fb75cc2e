// The frame's shared model matrices: none outside a frame; inside one, every
// mesh's model as the general evaluation gives it, evaluated again for
// another frame or scene and afresh in the next frame; and the scene-wide
// calls that read them give inside a frame what they give outside.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nivra_api/api_anim.h"
#include "nivra_api/api_frame_models.h"
#include "nivra_api/api_geom.h"
#include "scene_keys/anim_fixture.h"
#include "scene_keys/scene_eval.h"

using namespace anim_test;

namespace {

// Static, keyed, keyed with an offset matrix and camera-following draws.
void add_draws(DemoFixture* fx, Scene& s, float dx) {
    s.cam_keys[0] = mkey(1, translation(0, 0, -5));
    s.cam_key_count = 1;
    fx->add_mesh(s);
    fx->set_keys(fx->add_mesh(s), {mkey(1, translation(1 + dx, 2, 3)), mkey(11, translation(11, 2, 3))});
    SceneMesh& offset = fx->add_mesh(s);
    fx->set_keys(offset, {mkey(1, translation(1, 0, 0)), mkey(9, mul(translation(2, 1, 0), scaling(1, 2, 1)))});
    offset.has_offset_matrix = 1;
    memcpy(offset.offset_matrix, mul(translation(0.5f, 0.25f, 3), scaling(2, 3, 4)).m, sizeof offset.offset_matrix);
    fx->add_mesh(s).follows_camera = 1;
    // One geometry each (a vertex array name that is never drawn), so that
    // the discovery keeps what the planes keep.
    GeomKey* geom = fx->alloc<GeomKey>(1);
    geom->vao = 7;
    geom->index_count = 36;
    for (int mi = 0; mi < s.mesh_count; ++mi) {
        s.meshes[mi].radius = 1.0f;
        s.meshes[mi].geom_keys = geom;
        s.meshes[mi].geom_key_count = 1;
    }
}

// Every model of scene s at frame against mesh_compute_model, bit for bit.
void expect_models(const float* models, const Scene& s, float frame) {
    ASSERT_NE(models, nullptr);
    for (int mi = 0; mi < s.mesh_count; ++mi) {
        float want[16];
        mesh_compute_model(&s, &s.meshes[mi], frame, want);
        EXPECT_EQ(memcmp(models + 16 * mi, want, sizeof want), 0) << "draw " << mi << " at " << frame;
    }
}

}  // namespace

TEST(FrameModels, EvaluatedOncePerSceneAndFrameInsideAFrameOnly) {
    DemoFixture fx;
    Scene& a = fx.add_scene();
    add_draws(&fx, a, 0.0f);
    Scene& b = fx.add_scene();
    add_draws(&fx, b, 5.0f);
    EXPECT_EQ(nivra_api_frame_models(&a, 5.0f), nullptr);  // outside a frame

    nivra_api_frame_begin();
    EXPECT_EQ(nivra_api_frame_models(nullptr, 5.0f), nullptr);
    expect_models(nivra_api_frame_models(&a, 5.0f), a, 5.0f);
    expect_models(nivra_api_frame_models(&a, 7.5f), a, 7.5f);  // another frame
    expect_models(nivra_api_frame_models(&b, 7.5f), b, 7.5f);  // another scene
    expect_models(nivra_api_frame_models(&a, 5.0f), a, 5.0f);
    nivra_api_frame_end();
    EXPECT_EQ(nivra_api_frame_models(&a, 5.0f), nullptr);

    // The next frame evaluates afresh: a scene changed between frames (a
    // reload) is seen.
    a.meshes[1].keys[0].m[12] = 40.0f;
    nivra_api_frame_begin();
    expect_models(nivra_api_frame_models(&a, 5.0f), a, 5.0f);
    nivra_api_frame_end();
}

TEST(FrameModels, SceneWideCallsGiveInAFrameWhatTheyGiveOutside) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    add_draws(&fx, s, 0.0f);
    const int n = s.mesh_count;
    // Planes of the box |x|, |y|, |z| <= 6: the keyed draw leaves it late
    // in its path and is culled then.
    float planes[24] = {};
    for (int p = 0; p < 6; ++p) {
        planes[4 * p + p / 2] = (p % 2 == 0) ? 1.0f : -1.0f;
        planes[4 * p + 3] = 6.0f;
    }
    struct Result {
        std::vector<float> positions, recs;
        std::vector<int32_t> draws;
        std::vector<double> keys;
        int kept = 0, culled = 0, written = 0;
    };
    auto run = [&](float frame) {
        Result r;
        r.positions.assign(3 * size_t(n), 0.0f);
        r.recs.assign(32 * size_t(n), 0.0f);
        r.draws.assign(3 * size_t(n), 0);
        r.keys.assign(size_t(n), 0.0);
        r.written = nivra_scene_mesh_positions(0, frame, r.positions.data(), n);
        r.kept = nivra_meshes_discover(0, frame, frame - 1.0f, planes, n, r.draws.data(), r.keys.data(),
                                       r.recs.data(), &r.culled);
        return r;
    };
    for (float frame : {0.5f, 5.0f, 10.25f, 30.0f}) {
        const Result outside = run(frame);
        nivra_api_frame_begin();
        const Result inside = run(frame);
        nivra_api_frame_end();
        EXPECT_EQ(inside.written, n);
        EXPECT_GT(outside.kept, 0);
        EXPECT_EQ(memcmp(inside.positions.data(), outside.positions.data(), 3 * size_t(n) * 4), 0) << frame;
        EXPECT_EQ(inside.kept, outside.kept);
        EXPECT_EQ(inside.culled, outside.culled);
        if (frame == 30.0f) {
            EXPECT_GT(outside.culled, 0);
        }
        EXPECT_EQ(inside.draws, outside.draws);
        EXPECT_EQ(inside.keys, outside.keys);
        EXPECT_EQ(memcmp(inside.recs.data(), outside.recs.data(), 32 * size_t(n) * 4), 0) << frame;
        // The positions are the meshes' own.
        for (int mi = 0; mi < n; ++mi) {
            float p[3];
            nivra_mesh_position(0, mi, frame, p);
            EXPECT_EQ(memcmp(&inside.positions[3 * size_t(mi)], p, sizeof p), 0) << "draw " << mi << " at " << frame;
        }
    }
}

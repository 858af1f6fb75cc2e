// Skinned meshes as glTF defines skinning: what the player draws (the rest
// shape plus the decoded vertex animation, as its own reader decodes it, and
// the rendered pixels) against an evaluation of the rig written here: the sum
// over joints of weight x joint world matrix x inverse bind matrix, with the
// skinned node's own transform left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "import_fixture.h"
#include "render/render_harness.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

const int kFrames = 31;  // one second at 30 fps, both ends

struct Posed {
    std::vector<double> pos, nrm;  // per vertex, 3 each, the player's Z-up world
};

// The rig of skinned_rig() at time t seconds; dx moves the ribbon along x in
// the mesh's own space (the copies of skinned_rig(n)).
Posed evaluate_rig(double t, double dx = 0.0) {
    Mat joint[3];
    rig_joints(t, joint);
    Posed out;
    for (int r = 0; r < kRigRows; ++r) {
        double y = 3.0 * r / (kRigRows - 1);
        float w[3];
        rig_weights(y, w);
        Mat s(16, 0.0);
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 16; ++k) s[size_t(k)] += w[j] * joint[j][size_t(k)];
        // Normals by the inverse transpose of the blended matrix (its cofactors).
        auto e = [&](int row, int col) { return s[size_t(col * 4 + row)]; };
        double cof[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                cof[i][j] = e(i1, j1) * e(i2, j2) - e(i1, j2) * e(i2, j1);
            }
        for (double x : {-0.3 + dx, 0.3 + dx}) {
            double p[3] = {x, y, 0}, q[3];
            mat_apply(s, p, q);
            out.pos.insert(out.pos.end(), q, q + 3);
            double n[3] = {cof[0][2], cof[1][2], cof[2][2]};  // cofactor matrix times (0, 0, 1)
            double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double c : n) out.nrm.push_back(c / l);
        }
    }
    return out;
}

std::string import_rig(std::string* dir) {
    *dir = import_temp_dir();
    skinned_rig().write_glb(*dir + "/rig.glb");
    ProcessResult r = run_import(*dir + "/rig.glb -o " + *dir + "/rig.demo");
    EXPECT_EQ(r.status, 0) << r.err;
    return *dir + "/rig.demo";
}

// What the player draws of draw m (the rest shape plus its decoded vertex
// animation, blended between rows as the player does) against the rig's
// evaluation with the ribbon moved by dx, on every frame.
void expect_skinning_drawn(const LoadedDemo& d, const Scene& sc, const SceneMesh& m, double dx) {
    const int V = 2 * kRigRows;
    // Rows every `step` frames (the importer may keep fewer rows when the
    // player's blend between them stays within the limits).
    const int step = std::max(m.vat_frame_step, 1), rows = m.vat_frame_count;
    ASSERT_GE(rows, 2);
    ASSERT_GE((rows - 1) * step, kFrames - 1);
    ASSERT_EQ(m.vat_vertex_count, V);
    ASSERT_GE(m.geom_key_count, 1);
    const CapturedGeom& base = d.geom(m.geom_keys[0]);
    ASSERT_EQ(base.vertices.size(), size_t(V * base.stride));
    const std::vector<float>& pos = d.vat.at(m.vat_pos_tex - 1);
    const std::vector<float>& nrm = d.vat.at(m.vat_nrm_tex - 1);
    ASSERT_EQ(pos.size(), size_t(V * rows * 4));
    ASSERT_EQ(nrm.size(), pos.size());
    // The object stays where the texture puts it.
    float model[16];
    mesh_compute_model(&sc, &m, 15.0f, model);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(model[k], k % 5 == 0 ? 1.0 : 0.0, 1e-6);

    std::vector<Posed> want;
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (int f = 0; f < kFrames; ++f) {
        want.push_back(evaluate_rig(f / 30.0, dx));
        for (int v = 0; v < V; ++v)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], want.back().pos[size_t(3 * v + c)]);
                hi[c] = std::max(hi[c], want.back().pos[size_t(3 * v + c)]);
            }
    }
    const double size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                  (hi[2] - lo[2]) * (hi[2] - lo[2]));
    ASSERT_GT(size, 2.0);
    double worst_pos = 0, worst_deg = 0;
    for (int f = 0; f < kFrames; ++f)
        for (int v = 0; v < V; ++v) {
            // The player's blend of the two rows around frame f.
            const int r0 = std::min(f / step, rows - 1), r1 = std::min(r0 + 1, rows - 1);
            const double w = double(f - r0 * step) / step;
            const float* t0 = &pos[size_t((r0 * V + v) * 4)];
            const float* t1 = &pos[size_t((r1 * V + v) * 4)];
            const float* n0 = &nrm[size_t((r0 * V + v) * 4)];
            const float* n1 = &nrm[size_t((r1 * V + v) * 4)];
            const float* b = &base.vertices[size_t(v * base.stride)];
            double d2 = 0, dot = 0, l2 = 0;
            for (int c = 0; c < 3; ++c) {
                double got = double(b[c]) + t0[c] + (t1[c] - t0[c]) * w - want[size_t(f)].pos[size_t(3 * v + c)];
                d2 += got * got;
                double n = 2.0 * (n0[c] + (n1[c] - n0[c]) * w) - 1.0;
                dot += n * want[size_t(f)].nrm[size_t(3 * v + c)];
                l2 += n * n;
            }
            worst_pos = std::max(worst_pos, std::sqrt(d2));
            worst_deg = std::max(worst_deg, std::acos(std::min(1.0, dot / std::sqrt(l2))) * 180 / M_PI);
        }
    EXPECT_LE(worst_pos, 0.0025 * size) << "largest position error against glTF skinning, ribbon at " << dx;
    EXPECT_LE(worst_deg, 3.0) << "largest normal error in degrees, ribbon at " << dx;
}

TEST(ImportSkinning, DrawnShapeIsGltfSkinningOnEveryFrame) {
    std::string dir;
    LoadedDemo d;
    ASSERT_TRUE(load_demo_file(import_rig(&dir), &d));
    const Scene& sc = d.demo->scenes[0];
    ASSERT_EQ(sc.mesh_count, 1);
    expect_skinning_drawn(d, sc, sc.meshes[0], 0.0);
}

// The primitives of one skinned mesh are encoded side by side; each still
// becomes its own draw, in the file's order, with its own shape, animation
// and material.
TEST(ImportSkinning, EveryPrimitiveKeepsItsShapeAndMaterialInOrder) {
    const int n = 5;
    const std::string dir = import_temp_dir();
    skinned_rig(n).write_glb(dir + "/rig.glb");
    ProcessResult r = run_import(dir + "/rig.glb -o " + dir + "/rig.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    LoadedDemo d;
    ASSERT_TRUE(load_demo_file(dir + "/rig.demo", &d));
    const Scene& sc = d.demo->scenes[0];
    ASSERT_EQ(sc.mesh_count, n);
    for (int p = 0; p < n; ++p) {
        const SceneMesh& m = sc.meshes[p];
        ASSERT_GE(m.color_key_count, 1) << "primitive " << p;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.color_keys[0].rgba[c], c == p % 3 ? 1.0 : 0.0, 1e-3) << "primitive " << p << " channel " << c;
        expect_skinning_drawn(d, sc, m, p * kRigCopyStep);
    }
}

// Pixel of a glTF world point seen by the rig's camera at (0, 1.5, 7)
// looking along -Z, vertical field of view 0.8.
void project(const double p_zup[3], int* px, int* py) {
    double x = p_zup[0], y = p_zup[2], z = -p_zup[1];  // back to glTF's Y-up
    const double depth = 7.0 - z, h = std::tan(0.4), aspect = double(render_test::WIN_W) / render_test::WIN_H;
    *px = int(std::floor((x / (depth * h * aspect) + 1) * 0.5 * render_test::WIN_W));
    *py = int(std::floor(((y - 1.5) / (depth * h) + 1) * 0.5 * render_test::WIN_H));
}

bool red_at(const render_test::Frame& f, int x, int y) {
    int r = f.at(x, y, 0), g = f.at(x, y, 1), b = f.at(x, y, 2);
    return r > 40 && r > 2 * g && r > 2 * b;
}

TEST(ImportSkinningPlays, RibbonDrawnWhereSkinningPutsIt) {
    ASSERT_TRUE(render_test::ready()) << "no GL context";
    std::string dir;
    std::string path = import_rig(&dir);
    render_test::LoadedDemo demo(path);
    ASSERT_TRUE(demo.ok());
    for (int frame : {0, 30}) {
        render_test::Frame f;
        ASSERT_TRUE(render_test::render(float(frame), &f));
        render_test::save_still(f, frame == 0 ? "import_skinned_rig_0" : "import_skinned_rig_30");
        Posed p = evaluate_rig(frame / 30.0);
        for (int r = 0; r + 1 < kRigRows; ++r) {
            // The middle of each segment, and points well beside it across the ribbon.
            double mid[3], side[3], across[3];
            for (int c = 0; c < 3; ++c) {
                const double* a = &p.pos[size_t(6 * r)];
                mid[c] = 0.25 * (a[c] + a[3 + c] + a[6 + c] + a[9 + c]);
                across[c] = 0.5 * (a[3 + c] + a[9 + c]) - mid[c];  // half the ribbon's width
            }
            int x, y;
            project(mid, &x, &y);
            ASSERT_TRUE(x >= 0 && x < render_test::WIN_W && y >= 0 && y < render_test::WIN_H) << "segment " << r;
            EXPECT_TRUE(red_at(f, x, y)) << "frame " << frame << " segment " << r << " middle at " << x << "," << y;
            for (double k : {-2.2, 2.2}) {
                for (int c = 0; c < 3; ++c) side[c] = mid[c] + k * across[c];
                project(side, &x, &y);
                if (x < 0 || x >= render_test::WIN_W || y < 0 || y >= render_test::WIN_H) continue;
                EXPECT_FALSE(red_at(f, x, y)) << "frame " << frame << " segment " << r << " beside it at " << x << ","
                                              << y;
            }
        }
    }
}

}  // namespace

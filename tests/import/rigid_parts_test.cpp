// Skinned primitives whose vertices follow one joint alone: drawn as ordinary
// meshes under that joint's matrix (no vertex animation), a mostly rigid one
// split into its rigid part and its blended rest, a blended one unchanged.
// What the player draws of every part, on every frame, is held against glTF
// skinning of the rig evaluated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "import_fixture.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

const int kFrames = 31;  // one second at 30 fps, both ends

// One test primitive as written: positions (glTF), up to two joints per vertex.
struct Piece {
    std::vector<float> pos, nrm, weights;
    std::vector<uint16_t> joints, idx;
};

// A cols x rows grid over [x0, x0 + 0.6] x [y0, y1], facing +Z; weigh(y, j, w)
// gives each row's two joints and weights.
template <typename Weigh>
Piece grid(int cols, int rows, float x0, float y0, float y1, Weigh weigh) {
    Piece p;
    for (int r = 0; r < rows; ++r) {
        const float y = y0 + (y1 - y0) * float(r) / float(rows - 1);
        uint16_t j[2];
        float w[2];
        weigh(r, j, w);
        for (int c = 0; c < cols; ++c) {
            p.pos.insert(p.pos.end(), {x0 + 0.6f * float(c) / float(cols - 1), y, 0.0f});
            p.nrm.insert(p.nrm.end(), {0.0f, 0.0f, 1.0f});
            p.joints.insert(p.joints.end(), {j[0], j[1], 0, 0});
            p.weights.insert(p.weights.end(), {w[0], w[1], 0.0f, 0.0f});
        }
        if (r == 0) continue;
        for (int c = 0; c + 1 < cols; ++c) {
            const uint16_t a = uint16_t((r - 1) * cols + c), b = uint16_t(a + 1), d = uint16_t(a + cols),
                           e = uint16_t(d + 1);
            p.idx.insert(p.idx.end(), {a, b, e, a, e, d});
        }
    }
    return p;
}

// The rigid part: 10 x 10 vertices on J2 alone. The split one: 8 x 16, its
// lower 12 rows on J1 alone, the top 4 blended from J1 to J2.
const int kRigidCols = 10, kRigidRows = 10, kSplitCols = 8, kSplitRows = 16, kSplitRigidRows = 12;

Piece rigid_piece() {
    return grid(kRigidCols, kRigidRows, 1.0f, 2.2f, 2.8f, [](int, uint16_t* j, float* w) {
        j[0] = 2, j[1] = 0, w[0] = 1.0f, w[1] = 0.0f;
    });
}

Piece split_piece() {
    return grid(kSplitCols, kSplitRows, -1.6f, 1.0f, 2.0f, [](int r, uint16_t* j, float* w) {
        const float f = r < kSplitRigidRows ? 0.0f : float(r - kSplitRigidRows + 1) / float(kSplitRows - kSplitRigidRows);
        // A rigid row names its joint twice, with the second weight zero.
        j[0] = 1, j[1] = r < kSplitRigidRows ? 1 : 2, w[0] = 1.0f - f, w[1] = f;
    });
}

// skinned_rig() (the blended ribbon) with the rigid and the split piece added
// to its mesh, after the ribbon; materials green and blue.
GltfBuilder rigid_parts_rig() {
    GltfBuilder g = skinned_rig();
    int k = 0;
    for (const Piece& p : {rigid_piece(), split_piece()}) {
        json color = {0.0, 0.0, 0.0, 1.0};
        color[size_t(1 + k)] = 1.0;
        const int mat = g.add("materials", {{"name", k ? "Split" : "Rigid"},
                                            {"pbrMetallicRoughness", {{"baseColorFactor", color}, {"metallicFactor", 0.0}}}});
        g.doc["meshes"][0]["primitives"].push_back({{"attributes",
                                                     {{"POSITION", g.floats(p.pos, "VEC3", true)},
                                                      {"NORMAL", g.floats(p.nrm, "VEC3")},
                                                      {"JOINTS_0", g.ushorts(p.joints, "VEC4")},
                                                      {"WEIGHTS_0", g.floats(p.weights, "VEC4")}}},
                                                    {"indices", g.ushorts(p.idx, "SCALAR")},
                                                    {"material", mat}});
        ++k;
    }
    return g;
}

// Every vertex of a piece, skinned, on every frame: [frame][vertex * 3 + c].
std::vector<std::vector<double>> skin(const Piece& p) {
    std::vector<std::vector<double>> out(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        Mat joint[3];
        rig_joints(f / 30.0, joint);
        for (size_t v = 0; v < p.pos.size() / 3; ++v) {
            double acc[3] = {0, 0, 0};
            const double at[3] = {p.pos[3 * v], p.pos[3 * v + 1], p.pos[3 * v + 2]};
            for (int k = 0; k < 4; ++k) {
                const double w = p.weights[4 * v + size_t(k)];
                if (w == 0.0) continue;
                double q[3];
                mat_apply(joint[p.joints[4 * v + size_t(k)]], at, q);
                for (int c = 0; c < 3; ++c) acc[c] += w * q[c];
            }
            out[size_t(f)].insert(out[size_t(f)].end(), acc, acc + 3);
        }
    }
    return out;
}

// What the player puts vertex v of draw m at on frame f: the rest shape plus
// the decoded vertex animation (rows blended as the player does), or the
// mesh's own vertex under its matrix.
void drawn(const LoadedDemo& d, const Scene& sc, const SceneMesh& m, int f, int v, double out[3]) {
    const CapturedGeom& base = d.geom(m.geom_keys[0]);
    const float* b = &base.vertices[size_t(v * base.stride)];
    if (m.vat_vertex_count == 0) {
        float model[16];
        mesh_compute_model(&sc, &m, float(f), model);
        for (int r = 0; r < 3; ++r) out[r] = model[r] * b[0] + model[4 + r] * b[1] + model[8 + r] * b[2] + model[12 + r];
        return;
    }
    const int V = m.vat_vertex_count, step = std::max(m.vat_frame_step, 1), rows = m.vat_frame_count;
    const std::vector<float>& pos = d.vat.at(m.vat_pos_tex - 1);
    const int r0 = std::min(f / step, rows - 1), r1 = std::min(r0 + 1, rows - 1);
    const double w = double(f - r0 * step) / step;
    const float* t0 = &pos[size_t((r0 * V + v) * 4)];
    const float* t1 = &pos[size_t((r1 * V + v) * 4)];
    for (int c = 0; c < 3; ++c) out[c] = double(b[c]) + t0[c] + (t1[c] - t0[c]) * w;
}

int vertex_count(const LoadedDemo& d, const SceneMesh& m) {
    const CapturedGeom& base = d.geom(m.geom_keys[0]);
    return int(base.vertices.size()) / base.stride;
}

// The largest distance on any frame between what draw m shows and the piece's
// skinned vertices (each drawn vertex matched to the piece's vertex nearest
// to it on frame 0); *covered marks the piece's vertices drawn.
double worst_error(const LoadedDemo& d, const Scene& sc, const SceneMesh& m,
                   const std::vector<std::vector<double>>& want, std::vector<char>* covered) {
    double worst = 0.0;
    const size_t n = want[0].size() / 3;
    for (int v = 0; v < vertex_count(d, m); ++v) {
        double p[3];
        drawn(d, sc, m, 0, v, p);
        size_t best = 0;
        double best_d2 = 1e30;
        for (size_t k = 0; k < n; ++k) {
            double d2 = 0;
            for (int c = 0; c < 3; ++c) d2 += (p[c] - want[0][3 * k + size_t(c)]) * (p[c] - want[0][3 * k + size_t(c)]);
            if (d2 < best_d2) best_d2 = d2, best = k;
        }
        (*covered)[best] = 1;
        for (int f = 0; f < kFrames; ++f) {
            drawn(d, sc, m, f, v, p);
            double d2 = 0;
            for (int c = 0; c < 3; ++c)
                d2 += (p[c] - want[size_t(f)][3 * best + size_t(c)]) * (p[c] - want[size_t(f)][3 * best + size_t(c)]);
            worst = std::max(worst, std::sqrt(d2));
        }
    }
    return worst;
}

// The diagonal of the box of a piece's vertices over every frame.
double animated_size(const std::vector<std::vector<double>>& want) {
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const auto& frame : want)
        for (size_t i = 0; i < frame.size(); ++i) {
            lo[i % 3] = std::min(lo[i % 3], frame[i]);
            hi[i % 3] = std::max(hi[i % 3], frame[i]);
        }
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

class ImportRigidParts : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = import_temp_dir();
        rigid_parts_rig().write_glb(dir_ + "/rig.glb");
        ProcessResult r = run_import(dir_ + "/rig.glb -o " + dir_ + "/rig.demo");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(load_demo_file(dir_ + "/rig.demo", &d_));
    }
    std::string dir_;
    LoadedDemo d_;
};

// The draws in order: the blended ribbon, the rigid piece, the split piece's
// rigid part and its blended rest; each in its primitive's colour.
TEST_F(ImportRigidParts, RigidPiecesAreMeshesAndTheSplitKeepsItsBlendedRest) {
    const Scene& sc = d_.demo->scenes[0];
    ASSERT_EQ(sc.mesh_count, 4);
    struct Want {
        bool vat;
        int vertices, color;
    } want[4] = {{true, 2 * kRigRows, 0},
                 {false, kRigidCols * kRigidRows, 1},
                 {false, kSplitCols * kSplitRigidRows, 2},
                 // The top blended rows and the seam row below them.
                 {true, kSplitCols * (kSplitRows - kSplitRigidRows + 1), 2}};
    for (int i = 0; i < 4; ++i) {
        const SceneMesh& m = sc.meshes[i];
        EXPECT_EQ(m.vat_vertex_count != 0, want[i].vat) << "draw " << i;
        EXPECT_EQ(vertex_count(d_, m), want[i].vertices) << "draw " << i;
        ASSERT_GE(m.color_key_count, 1);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.color_keys[0].rgba[c], c == want[i].color ? 1.0 : 0.0, 1e-3);
        // A rigid part moves with its joint: a matrix key on every frame.
        if (!want[i].vat) {
            EXPECT_EQ(m.key_count, kFrames) << "draw " << i;
        }
    }
}

// Every vertex of the rigid and the split piece is drawn, the rigid parts as
// exactly as a static mesh's quantised positions allow, the blended rest
// within the vertex animation's limit (0.25% of its animated size).
TEST_F(ImportRigidParts, EveryVertexIsWhereSkinningPutsIt) {
    const Scene& sc = d_.demo->scenes[0];
    ASSERT_EQ(sc.mesh_count, 4);
    const auto rigid = skin(rigid_piece()), split = skin(split_piece());
    const double rigid_size = animated_size(rigid), split_size = animated_size(split);
    ASSERT_GT(rigid_size, 0.5);

    std::vector<char> covered(rigid[0].size() / 3, 0);
    EXPECT_LE(worst_error(d_, sc, sc.meshes[1], rigid, &covered), 1e-4 * rigid_size);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), kRigidCols * kRigidRows);

    covered.assign(split[0].size() / 3, 0);
    EXPECT_LE(worst_error(d_, sc, sc.meshes[2], split, &covered), 1e-4 * split_size) << "the split's rigid part";
    std::vector<char> rest(covered.size(), 0);
    EXPECT_LE(worst_error(d_, sc, sc.meshes[3], split, &rest), 0.0025 * split_size) << "the split's blended rest";
    for (size_t v = 0; v < covered.size(); ++v) covered[v] = covered[v] || rest[v];
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), kSplitCols * kSplitRows);
}

}  // namespace

// nivra_blender_probe FILE SCENE LOCAL_FRAME: the world-space vertex positions
// of every draw of one scene at one frame, as the player's vertex stage places
// them (shape keys blended between the bracketing keys, vertex animation rows
// added to the rest pose, then the model matrix), printed as JSON for the
// Blender tests to compare with Blender's own evaluation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "scene_keys/scene_eval.h"

namespace {

// The matrix is column-major, with the translation in m[12] to m[14]. The bottom row is ignored,
// which is right for an affine model matrix.
void transform(const float m[16], const float p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = double(m[r]) * p[0] + double(m[4 + r]) * p[1] + double(m[8 + r]) * p[2] + double(m[12 + r]);
}

// Rest (or blended shape) positions of a draw at a frame, in its mesh space.
std::vector<float> mesh_positions(const LoadedDemo& ld, const SceneMesh& m, float frame) {
    std::vector<float> out;
    if (m.geom_key_count <= 0 || !m.geom_keys) return out;
    // Picks the last key at or before the frame, which relies on keys sorted by frame. A frame
    // before the first key leaves k0 at 0.
    int k0 = 0;
    for (int k = 0; k < m.geom_key_count; ++k)
        if (float(m.geom_keys[k].frame) <= frame) k0 = k;
    int k1 = k0 + 1 < m.geom_key_count ? k0 + 1 : k0;
    float t = 0.0f;
    // Keys at 10 and 20 give t = 0.5 at frame 15. Before the first key and from the last one on, t
    // stays 0 and that key's shape is held. With sorted keys the divisor can't be 0, as the later
    // of two equal keys would have become k0.
    if (k1 != k0 && frame > float(m.geom_keys[k0].frame))
        t = (frame - float(m.geom_keys[k0].frame)) / float(m.geom_keys[k1].frame - m.geom_keys[k0].frame);
    const CapturedGeom& a = ld.geom(m.geom_keys[k0]);
    const CapturedGeom& b = ld.geom(m.geom_keys[k1]);
    size_t n = a.vertices.size() / size_t(a.stride);
    for (size_t v = 0; v < n; ++v)
        for (int c = 0; c < 3; ++c) {
            float pa = a.vertices[v * size_t(a.stride) + size_t(c)];
            // Where the second shape has fewer vertices, the vertex stays at its place in the
            // first.
            float pb = v * size_t(b.stride) + size_t(c) < b.vertices.size() ? b.vertices[v * size_t(b.stride) + size_t(c)] : pa;
            out.push_back(pa + (pb - pa) * t);
        }
    return out;
}

// Adds offsets in place, so it must run after mesh_positions and before the model matrix is
// applied. vat_pos_tex counts from 1, with 0 for none.
void add_vat(const LoadedDemo& ld, const SceneMesh& m, float frame, std::vector<float>* pos) {
    if (!m.vat_pos_tex || m.vat_frame_count <= 0 || m.vat_vertex_count <= 0) return;
    const std::vector<float>& tex = ld.vat.at(m.vat_pos_tex - 1);
    float maxf = std::fmax(float(m.vat_frame_count - 1), 0.0f);
    float step = m.vat_frame_step > 0 ? float(m.vat_frame_step) : 1.0f;
    // The position in rows, clamped so that the first and last rows hold outside the animation.
    // With start 10, step 2 and at least 3 rows, frame 13 gives 1.5: halfway between rows 1 and 2.
    float rel = std::fmin(std::fmax((frame - float(m.vat_frame_start)) / step, 0.0f), maxf);
    int row0 = int(std::floor(rel));
    int row1 = std::min(row0 + 1, int(maxf));
    float t = rel - std::floor(rel);
    size_t n = pos->size() / 3;
    for (size_t v = 0; v < n && v < size_t(m.vat_vertex_count); ++v)
        for (int c = 0; c < 3; ++c) {
            // Each row holds one four-float texel per vertex, of which three are used. With 100
            // vertices, vertex 5 of row 1 starts at float 420.
            size_t i0 = (size_t(row0) * size_t(m.vat_vertex_count) + v) * 4 + size_t(c);
            size_t i1 = (size_t(row1) * size_t(m.vat_vertex_count) + v) * 4 + size_t(c);
            // row1 is never below row0, so this one check covers both reads.
            if (i1 >= tex.size()) continue;
            (*pos)[v * 3 + size_t(c)] += tex[i0] + (tex[i1] - tex[i0]) * t;
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: nivra_blender_probe FILE SCENE LOCAL_FRAME\n", stderr);
        return 2;
    }
    LoadedDemo ld;
    if (!load_demo_file(argv[1], &ld)) {
        std::fprintf(stderr, "nivra_blender_probe: cannot read '%s'\n", argv[1]);
        return 1;
    }
    int si = std::atoi(argv[2]);
    float frame = float(std::atof(argv[3]));
    if (si < 0 || si >= ld.demo->scene_count) {
        std::fprintf(stderr, "nivra_blender_probe: no scene %d\n", si);
        return 1;
    }
    const Scene& sc = ld.demo->scenes[si];
    std::printf("{\"draws\": [");
    for (int d = 0; d < sc.mesh_count; ++d) {
        const SceneMesh& m = sc.meshes[d];
        std::vector<float> pos = mesh_positions(ld, m, frame);
        add_vat(ld, m, frame, &pos);
        float model[16];
        mesh_compute_model(&sc, &m, frame, model);
        std::printf("%s\n{\"vat\": %d, \"geom_keys\": %d, \"vertices\": [", d ? "," : "", m.vat_pos_tex ? 1 : 0,
                    m.geom_key_count);
        // A draw without geometry keys still prints an empty list, so entries in "draws" keep the
        // scene's mesh indices.
        for (size_t v = 0; v * 3 < pos.size(); ++v) {
            double w[3];
            transform(model, &pos[v * 3], w);
            std::printf("%s[%.6f, %.6f, %.6f]", v ? ", " : "", w[0], w[1], w[2]);
        }
        std::printf("]}");
    }
    std::printf("]}\n");
    return 0;
}

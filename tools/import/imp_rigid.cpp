// Splitting skinned primitives into the parts that follow one joint alone
// and the blended rest. A vertex on the seam between a rigid part and the
// blended rest is in both; each copy is decoded within the limits of its own
// part, so the seam opens by no more than the vertex animation's error.
#include "imp_rigid.h"

#include <algorithm>
#include <cmath>
#include <map>

int imp_vertex_joint(const ImpPrim& p, size_t v) {
    int joint = -1;
    double sum = 0.0;
    for (size_t k = 0; k < 4; ++k) {
        const float w = p.weights[4 * v + k];
        if (w == 0.0f) continue;
        const int j = int(p.joints[4 * v + k]);
        if (joint >= 0 && j != joint) return -1;
        joint = j;
        sum += w;
    }
    // glTF asks for weights that sum to 1; a rigid part drawn under the joint's
    // matrix is exact only then.
    return joint >= 0 && std::fabs(sum - 1.0) <= 1e-5 ? joint : -1;
}

namespace {

// Appends the triangles (indices into p) to part, numbering vertices in order of first use.
void fill_part(const std::vector<uint32_t>& tris, ImpRigidPart* part, std::vector<int64_t>* local) {
    for (uint32_t v : tris) {
        int64_t& l = (*local)[v];
        if (l < 0) {
            l = int64_t(part->vertices.size());
            part->vertices.push_back(v);
        }
        part->idx.push_back(uint32_t(l));
    }
    for (uint32_t v : part->vertices) (*local)[v] = -1;
}

}  // namespace

void imp_rigid_parts(const ImpPrim& p, std::vector<ImpRigidPart>* out) {
    out->clear();
    const size_t V = p.vertex_count;
    if (V == 0 || p.joints.size() < 4 * V || p.weights.size() < 4 * V) return;
    std::vector<int> follows(V);
    bool one = true;
    for (size_t v = 0; v < V; ++v) {
        follows[v] = imp_vertex_joint(p, v);
        one = one && follows[v] >= 0 && follows[v] == follows[0];
    }
    if (one) {
        ImpRigidPart whole;
        whole.joint = follows[0];
        whole.vertices.resize(V);
        for (size_t v = 0; v < V; ++v) whole.vertices[v] = uint32_t(v);
        whole.idx = p.idx;
        out->push_back(std::move(whole));
        return;
    }
    // Triangles per joint they follow alone; -1 for the blended ones.
    std::map<int, std::vector<uint32_t>> tris;
    for (size_t t = 0; t + 2 < p.idx.size(); t += 3) {
        const uint32_t a = p.idx[t], b = p.idx[t + 1], c = p.idx[t + 2];
        const int j = follows[a] >= 0 && follows[a] == follows[b] && follows[a] == follows[c] ? follows[a] : -1;
        tris[j].insert(tris[j].end(), {a, b, c});
    }
    // The rigid groups worth a draw of their own, largest first (by
    // triangles); the others stay with the blended rest.
    std::vector<std::pair<size_t, int>> groups;
    for (const auto& [j, list] : tris)
        if (j >= 0) groups.push_back({list.size(), j});
    std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    std::vector<int64_t> local(V, -1);
    std::vector<uint32_t> blended = tris[-1];
    for (const auto& [n, j] : groups) {
        ImpRigidPart part;
        part.joint = j;
        fill_part(tris[j], &part, &local);
        if (part.vertices.size() < IMP_RIGID_MIN_VERTICES || out->size() == IMP_RIGID_MAX_PARTS) {
            blended.insert(blended.end(), tris[j].begin(), tris[j].end());
            continue;
        }
        out->push_back(std::move(part));
    }
    if (out->empty()) return;
    if (!blended.empty()) {
        ImpRigidPart rest;
        fill_part(blended, &rest, &local);
        out->push_back(std::move(rest));
    }
}

ImpPrim imp_prim_part(const ImpPrim& p, const ImpRigidPart& part) {
    ImpPrim q;
    q.vertex_count = part.vertices.size();
    q.idx = part.idx;
    q.material = p.material;
    auto pick = [&part](const std::vector<float>& src, size_t comps, std::vector<float>* dst) {
        if (src.empty()) return;
        dst->resize(part.vertices.size() * comps);
        for (size_t i = 0; i < part.vertices.size(); ++i)
            for (size_t c = 0; c < comps; ++c) (*dst)[i * comps + c] = src[size_t(part.vertices[i]) * comps + c];
    };
    pick(p.pos, 3, &q.pos);
    pick(p.nrm, 3, &q.nrm);
    pick(p.uv, 2, &q.uv);
    pick(p.tan, 4, &q.tan);
    pick(p.joints, 4, &q.joints);
    pick(p.weights, 4, &q.weights);
    q.morph_pos.resize(p.morph_pos.size());
    q.morph_nrm.resize(p.morph_nrm.size());
    for (size_t t = 0; t < p.morph_pos.size(); ++t) pick(p.morph_pos[t], 3, &q.morph_pos[t]);
    for (size_t t = 0; t < p.morph_nrm.size(); ++t) pick(p.morph_nrm[t], 3, &q.morph_nrm[t]);
    return q;
}

// Scene objects: static meshes (shared pool entries, one submesh per
// primitive), morph-animated meshes (geometry keys per frame) and skinned
// meshes (vertex animation textures over the scene's range).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/job_run.h"

#include "imp_mesh.h"
#include "imp_rigid.h"
#include "imp_scene.h"
#include "imp_vat.h"

namespace {

using Clock = std::chrono::steady_clock;

void to_floats(const ImpMat& a, float out[16]) {
    for (int k = 0; k < 16; ++k) out[k] = float(a.m[k]);
}

void grow_box(ImpBox* box, const double p[3]) {
    for (int c = 0; c < 3; ++c) {
        if (!box->valid || p[c] < box->lo[c]) box->lo[c] = p[c];
        if (!box->valid || p[c] > box->hi[c]) box->hi[c] = p[c];
    }
    box->valid = true;
}

// Geometry placed in the world must stay a float for the player (int8
// positions under a scale of 3e38 do not).
bool bounds_ok(const ImpSceneBuild& b, const std::string& what) {
    for (int c = 0; c < 3; ++c)
        if (!imp_float_ok(b.bounds.lo[c]) || !imp_float_ok(b.bounds.hi[c]) ||
            !imp_float_ok(b.bounds.hi[c] - b.bounds.lo[c])) {
            imp_error("%s: its vertices in the world pass what a float holds", what.c_str());
            return false;
        }
    return true;
}

// The box of a geometry's positions; false when it has none.
bool geom_box(const DwGeom& g, double lo[3], double hi[3]) {
    if (g.vertices.empty()) return false;
    for (int c = 0; c < 3; ++c) lo[c] = hi[c] = g.vertices[0].pos[c];
    for (const DwVertex& v : g.vertices)
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], double(v.pos[c])), hi[c] = std::max(hi[c], double(v.pos[c]));
    return true;
}

void grow_box_by_corners(ImpBox* box, const ImpMat& model, const double lo[3], const double hi[3]) {
    for (int k = 0; k < 8; ++k) {
        double p[3] = {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]}, w[3];
        imp_transform_point(model, p, w);
        grow_box(box, w);
    }
}

void grow_box_by_geom(ImpBox* box, const ImpMat& model, const DwGeom& g) {
    double lo[3], hi[3];
    if (geom_box(g, lo, hi)) grow_box_by_corners(box, model, lo, hi);
}

// A transform track from a world matrix per sampled frame: one key when it
// never changes (`still`), else one per frame. Frames where a tool hid the
// object by scaling it to zero become gaps in its visibility.
template <typename World>
void matrix_track(const ImpSceneBuild& b, bool still, const World& world, DwObject* obj) {
    float m[16];
    if (still) {
        to_floats(world(size_t(0)), m);
        obj->track.keys.push_back(dw_key_from_matrix(b.frames[0], m));
        return;
    }
    bool any_hidden = false;
    std::vector<char> shown(b.frames.size());
    for (size_t f = 0; f < b.frames.size(); ++f) {
        const ImpMat w = world(f);
        to_floats(w, m);
        obj->track.keys.push_back(dw_key_from_matrix(b.frames[f], m));
        double det = w.m[0] * (w.m[5] * w.m[10] - w.m[6] * w.m[9]) - w.m[4] * (w.m[1] * w.m[10] - w.m[2] * w.m[9]) +
                     w.m[8] * (w.m[1] * w.m[6] - w.m[2] * w.m[5]);
        shown[f] = std::fabs(det) > 1e-12;
        if (!shown[f]) any_hidden = true;
    }
    if (!any_hidden) return;
    for (size_t f = 0; f < b.frames.size();) {
        if (!shown[f]) {
            ++f;
            continue;
        }
        size_t e = f;
        while (e + 1 < b.frames.size() && shown[e + 1]) ++e;
        obj->vis.push_back({b.frames[f], b.frames[e]});
        f = e + 1;
    }
    // Hidden on every frame: an interval outside the scene's range.
    if (obj->vis.empty()) obj->vis.push_back({b.last + 1, b.last + 1});
}

// The node's transform track.
void node_track(const ImpSceneBuild& b, int node, DwObject* obj) {
    matrix_track(b, imp_node_static(b, node), [&b, node](size_t f) { return b.world[f][size_t(node)]; }, obj);
}

// `pending`: entries already made but not yet in the pool.
bool pool_room(const ImpSceneBuild& b, const std::string& what, size_t pending = 0) {
    if (b.ctx->demo.meshes.size() + pending < IMP_MAX_MESHES) return true;
    imp_error("%s: more than %d distinct meshes; the demo file holds at most %d", what.c_str(), IMP_MAX_MESHES,
              IMP_MAX_MESHES);
    return false;
}

std::string prim_name(const ImpSceneBuild& b, int node, int mesh, size_t p) {
    return imp_node_name(b, node) + " " + imp_label(b.m->meshes[size_t(mesh)].name, "mesh", mesh) + " primitive " +
           std::to_string(p);
}

// A static mesh: one mode-0 pool entry per distinct (mesh, morph weights),
// shared by every node that shows it.
bool static_object(ImpSceneBuild* b, int node, std::map<std::string, std::pair<int, std::vector<int>>>* cache) {
    const tinygltf::Model& m = *b->m;
    int mesh = m.nodes[size_t(node)].mesh;
    const std::vector<double>& w = b->weights[0][size_t(node)];
    std::string key = std::to_string(mesh);
    for (double x : w) {
        key += '/';
        key += std::to_string(x);
    }
    auto it = cache->find(key);
    if (it == cache->end()) {
        std::string what = imp_node_name(*b, node);
        if (!pool_room(*b, what)) return false;
        auto t0 = Clock::now();
        DwMesh dm;
        std::vector<int> mats;
        std::string mname = what + " " + imp_label(m.meshes[size_t(mesh)].name, "mesh", mesh);
        if (!imp_static_mesh(m, mesh, w, &dm, &mats, mname)) return false;
        b->ctx->geometry_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        b->ctx->demo.meshes.push_back(std::move(dm));
        it = cache->emplace(key, std::make_pair(int(b->ctx->demo.meshes.size() - 1), mats)).first;
    }
    DwObject obj = dw_object(uint32_t(it->second.first), 0);
    for (int mat : it->second.second) {
        DwMaterial dmat;
        if (!imp_material(b->ctx, m, mat, &dmat)) return false;
        obj.materials.push_back(dmat);
    }
    node_track(*b, node, &obj);
    const DwMesh& dm = b->ctx->demo.meshes[size_t(it->second.first)];
    size_t frames = imp_node_static(*b, node) ? 1 : b->frames.size();
    for (const DwGeom& g : dm.geoms) {
        double lo[3], hi[3];
        if (!geom_box(g, lo, hi)) continue;
        for (size_t f = 0; f < frames; ++f) grow_box_by_corners(&b->bounds, b->world[f][size_t(node)], lo, hi);
    }
    if (!bounds_ok(*b, imp_node_name(*b, node))) return false;
    b->sc->objects.push_back(std::move(obj));
    return true;
}

// Morph targets animated: one mode-1 entry per primitive with a geometry key
// on every frame, kept on the CPU so the player blends between them.
bool morph_object(ImpSceneBuild* b, int node) {
    const tinygltf::Model& m = *b->m;
    int mesh = m.nodes[size_t(node)].mesh;
    for (size_t p = 0; p < m.meshes[size_t(mesh)].primitives.size(); ++p) {
        std::string what = prim_name(*b, node, mesh, p);
        if (!pool_room(*b, what)) return false;
        ImpPrim prim;
        if (!imp_read_primitive(m, mesh, int(p), false, &prim, what)) return false;
        DwMesh dm;
        dm.mode = 1;
        for (size_t f = 0; f < b->frames.size(); ++f) {
            DwGeom g;
            g.frame = uint32_t(b->frames[f]);
            g.flags[0] = 1;
            imp_prim_vertices(prim, b->weights[f][size_t(node)], &g.vertices);
            g.indices = prim.idx;
            dm.geoms.push_back(std::move(g));
        }
        for (size_t f = 0; f < dm.geoms.size(); ++f) grow_box_by_geom(&b->bounds, b->world[f][size_t(node)], dm.geoms[f]);
        if (!bounds_ok(*b, what)) return false;
        imp_mesh_bounds(&dm);
        b->ctx->demo.meshes.push_back(std::move(dm));
        DwObject obj = dw_object(uint32_t(b->ctx->demo.meshes.size() - 1), 0);
        DwMaterial dmat;
        if (!imp_material(b->ctx, m, prim.material, &dmat)) return false;
        obj.materials.push_back(dmat);
        node_track(*b, node, &obj);
        b->sc->objects.push_back(std::move(obj));
    }
    return true;
}

// A skinned primitive's vertices at one frame, in the player's world (the
// joints' world matrices already are): glTF skinning, the sum over its joints
// of weight x joint world matrix x inverse bind matrix; the skinned node's
// own transform plays no part.
struct Skinner {
    const ImpSceneBuild* b = nullptr;
    const ImpPrim* prim = nullptr;
    int node = -1;
    const std::vector<int>* joints = nullptr;  // node of each joint
    std::vector<ImpMat> ibm;                    // per joint
    bool morphs = false;
    std::vector<float> joint;  // per joint, 12 floats (3 x 4, column-major)
    std::vector<DwVertex> verts;

    void at(size_t f, float* pos, float* nrm) {
        size_t nj = joints->size(), V = prim->vertex_count;
        joint.resize(nj * 12);
        for (size_t j = 0; j < nj; ++j) {
            ImpMat m = imp_mul(b->world[f][size_t((*joints)[j])], ibm[j]);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 3; ++r) joint[j * 12 + size_t(c * 3 + r)] = float(m.m[c * 4 + r]);
        }
        const float* src_p = prim->pos.data();
        const float* src_n = prim->nrm.data();
        if (morphs) {
            imp_prim_vertices(*prim, b->weights[f][size_t(node)], &verts);
        }
        for (size_t v = 0; v < V; ++v) {
            float s[12] = {};
            for (int k = 0; k < 4; ++k) {
                float w = prim->weights[4 * v + size_t(k)];
                if (w == 0.0f) continue;
                const float* jm = &joint[size_t(prim->joints[4 * v + size_t(k)]) * 12];
                for (int e = 0; e < 12; ++e) s[e] += w * jm[e];
            }
            const float* p = morphs ? verts[v].pos : &src_p[3 * v];
            const float* n = morphs ? verts[v].normal : &src_n[3 * v];
            float* po = &pos[3 * v];
            float* no = &nrm[3 * v];
            for (int r = 0; r < 3; ++r) po[r] = s[r] * p[0] + s[3 + r] * p[1] + s[6 + r] * p[2] + s[9 + r];
            // Normals by the blended matrix's inverse transpose: its cofactors
            // give the same direction without a division.
            float c0[3] = {s[4] * s[8] - s[5] * s[7], s[5] * s[6] - s[3] * s[8], s[3] * s[7] - s[4] * s[6]};
            float c1[3] = {s[7] * s[2] - s[8] * s[1], s[8] * s[0] - s[6] * s[2], s[6] * s[1] - s[7] * s[0]};
            float c2[3] = {s[1] * s[5] - s[2] * s[4], s[2] * s[3] - s[0] * s[5], s[0] * s[4] - s[1] * s[3]};
            float det = s[0] * c0[0] + s[1] * c0[1] + s[2] * c0[2];
            float sg = det < 0.0f ? -1.0f : 1.0f;
            for (int r = 0; r < 3; ++r) no[r] = sg * (c0[r] * n[0] + c1[r] * n[1] + c2[r] * n[2]);
            float l = std::sqrt(no[0] * no[0] + no[1] * no[1] + no[2] * no[2]);
            float inv = l > 1e-20f ? 1.0f / l : 0.0f;
            for (int r = 0; r < 3; ++r) no[r] *= inv;
        }
    }
};

// One skinned primitive, or one part of it, on its way to the pool.
struct SkinnedPrim {
    std::string what;
    int rigid_joint = -1;  // the skin joint a rigid part follows; -1: vertex animation
    ImpPrim prim;
    Skinner sk;
    std::vector<float> rest_pos, rest_nrm;
    DwMesh dm;
    ImpVatResult res;
    bool fitted = false;
    double seconds = 0.0;
};

// Encodes one primitive's vertex animation; runs on a worker thread, so it
// touches only its own SkinnedPrim (the scene build is only read).
void encode_skinned(void* ctx, uint32_t i) {
    SkinnedPrim& sp = (*static_cast<std::vector<SkinnedPrim>*>(ctx))[i];
    if (sp.rigid_joint >= 0) return;
    auto t0 = Clock::now();
    const size_t V = sp.prim.vertex_count;
    ImpVatFrame frame = [&sp, V](int f, float* pos, float* nrm) {
        sp.sk.at(size_t(f), pos, nrm);
        for (size_t k = 0; k < V * 3; ++k) {
            pos[k] -= sp.rest_pos[k];
            nrm[k] = nrm[k] * 0.5f + 0.5f;
        }
    };
    sp.fitted = imp_vat_encode(int(V), int(sp.sk.b->frames.size()), sp.rest_pos.data(), frame, ImpVatLimits(),
                               &sp.dm.vat, &sp.res);
    sp.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
}

// A part that follows one joint alone: an ordinary mesh of the primitive's own
// vertices under that joint's world matrix x its inverse bind matrix.
bool rigid_part(ImpSceneBuild* b, SkinnedPrim& sp, int joint_node, const ImpMat& ibm) {
    auto t0 = Clock::now();
    DwMesh dm;
    DwGeom g;
    imp_prim_vertices(sp.prim, {}, &g.vertices);
    g.indices = sp.prim.idx;
    dm.geoms.push_back(std::move(g));
    imp_mesh_bounds(&dm);
    auto world = [b, joint_node, &ibm](size_t f) { return imp_mul(b->world[f][size_t(joint_node)], ibm); };
    const bool still = imp_node_static(*b, joint_node);
    double lo[3], hi[3];
    if (geom_box(dm.geoms[0], lo, hi))
        for (size_t f = 0; f < (still ? 1 : b->frames.size()); ++f) grow_box_by_corners(&b->bounds, world(f), lo, hi);
    b->ctx->geometry_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    b->ctx->demo.meshes.push_back(std::move(dm));
    DwObject obj = dw_object(uint32_t(b->ctx->demo.meshes.size() - 1), 0);
    DwMaterial dmat;
    if (!imp_material(b->ctx, *b->m, sp.prim.material, &dmat)) return false;
    obj.materials.push_back(dmat);
    matrix_track(*b, still, world, &obj);
    b->sc->objects.push_back(std::move(obj));
    return true;
}

// Skinned: the rest shape is the first frame's skinned mesh in the player's
// world, and the vertex animation texture holds each frame's offsets from it
// (the player adds them to the rest shape); the object stays at the identity.
// The parts that follow one joint alone are ordinary meshes under it instead.
// The primitives are read and checked in order, their vertex animations
// encoded side by side on worker threads, then added to the scene in order.
bool skinned_object(ImpSceneBuild* b, int node) {
    const tinygltf::Model& m = *b->m;
    const tinygltf::Node& gn = m.nodes[size_t(node)];
    std::string nname = imp_node_name(*b, node);
    if (gn.skin < 0 || size_t(gn.skin) >= m.skins.size()) {
        imp_error("%s: skin %d does not exist", nname.c_str(), gn.skin);
        return false;
    }
    const tinygltf::Skin& skin = m.skins[size_t(gn.skin)];
    std::vector<float> ibm;
    if (skin.inverseBindMatrices >= 0 && !imp_read_floats(m, skin.inverseBindMatrices, 16, &ibm, nname + " skin"))
        return false;
    size_t nj = skin.joints.size();
    if (!ibm.empty() && ibm.size() != nj * 16) {
        imp_error("%s: skin has %zu joints but %zu inverse bind matrices", nname.c_str(), nj, ibm.size() / 16);
        return false;
    }
    for (int j : skin.joints)
        if (j < 0 || size_t(j) >= m.nodes.size()) {
            imp_error("%s: skin joint %d does not exist", nname.c_str(), j);
            return false;
        }
    std::vector<ImpMat> ibms(nj, imp_identity());
    for (size_t j = 0; j < nj && !ibm.empty(); ++j)
        for (int k = 0; k < 16; ++k) ibms[j].m[k] = ibm[j * 16 + size_t(k)];
    int mesh = gn.mesh;
    size_t F = b->frames.size();
    const auto& gprims = m.meshes[size_t(mesh)].primitives;
    std::vector<SkinnedPrim> prims;
    prims.reserve(gprims.size() * (IMP_RIGID_MAX_PARTS + 1));  // the skinners point into their own element
    for (size_t p = 0; p < gprims.size(); ++p) {
        std::string what = prim_name(*b, node, mesh, p);
        ImpPrim prim;
        if (!imp_read_primitive(m, mesh, int(p), false, &prim, what)) return false;
        if (prim.joints.empty() || prim.weights.empty()) {
            imp_error("%s: skinned without JOINTS_0 and WEIGHTS_0", what.c_str());
            return false;
        }
        if (prim.vertex_count == 0) continue;  // nothing to draw, nothing to animate
        for (float j : prim.joints)
            if (!(j >= 0 && double(j) < double(nj))) {
                imp_error("%s: joint index %g is past the skin's %zu joints", what.c_str(), double(j), nj);
                return false;
            }
        // Morph targets under a skin keep the vertex animation, which holds them.
        std::vector<ImpRigidPart> parts;
        if (prim.morph_pos.empty()) imp_rigid_parts(prim, &parts);
        const size_t pieces = parts.empty() ? 1 : parts.size();
        for (size_t k = 0; k < pieces; ++k) {
            const std::string part_what = pieces > 1 ? what + " part " + std::to_string(k) : what;
            if (!pool_room(*b, part_what, prims.size())) return false;
            prims.emplace_back();
            SkinnedPrim& sp = prims.back();
            sp.what = part_what;
            sp.prim = parts.empty() ? std::move(prim) : imp_prim_part(prim, parts[k]);
            sp.rigid_joint = parts.empty() ? -1 : parts[k].joint;
            if (sp.rigid_joint >= 0) continue;
            size_t V = sp.prim.vertex_count;
            if (V > size_t(INT32_MAX / 3) || F > size_t(INT32_MAX) || V * F > (size_t(1) << 27)) {
                // Two float textures of that size on the player's GPU are already 4 GB.
                imp_error("%s: %zu vertices over %zu frames is more vertex animation than a demo can play "
                          "(at most %zu vertex-frames; shorten the scene)",
                          part_what.c_str(), V, F, size_t(1) << 27);
                return false;
            }
            // One texture column per vertex: OpenGL only promises 16384.
            if (V > 16384)
                imp_note("%s: %zu vertices make vertex animation textures wider than 16384 texels, which some GPUs "
                         "cannot create; splitting the mesh into smaller parts avoids it",
                         part_what.c_str(), V);
            Skinner& sk = sp.sk;
            sk.b = b;
            sk.prim = &sp.prim;
            sk.node = node;
            sk.joints = &skin.joints;
            sk.ibm = ibms;
            sk.morphs = !sp.prim.morph_pos.empty();
            sp.rest_pos.resize(V * 3);
            sp.rest_nrm.resize(V * 3);
            sk.at(0, sp.rest_pos.data(), sp.rest_nrm.data());
            sp.dm.mode = 2;
            sp.dm.vat.frame_start = uint32_t(b->first);
        }
    }
    // Each encoding's memory is a few of its frames plus its coded rows; two
    // workers keep the import well inside its memory budget.
    const unsigned cores = std::thread::hardware_concurrency();
    job_run(uint32_t(prims.size()), int(std::clamp(cores, 1u, 2u)), encode_skinned, &prims);
    for (SkinnedPrim& sp : prims) {
        if (sp.rigid_joint >= 0) {
            if (!rigid_part(b, sp, skin.joints[size_t(sp.rigid_joint)], ibms[size_t(sp.rigid_joint)])) return false;
            continue;
        }
        const size_t V = sp.prim.vertex_count;
        auto t0 = Clock::now();
        DwMesh& dm = sp.dm;
        ImpVatResult& res = sp.res;
        if (!sp.fitted)
            imp_note("%s: no compact encoding of its vertex animation keeps within %.3g units (0.25%% of its size); "
                     "stored with 16-bit keyframes on every frame (largest error %.3g)",
                     sp.what.c_str(), res.pos_limit, res.tried.back().pos_error);
        DwGeom g;
        imp_prim_vertices(sp.prim, b->weights[0][size_t(node)], &g.vertices);
        for (size_t v = 0; v < V; ++v)
            for (int c = 0; c < 3; ++c) {
                g.vertices[v].pos[c] = sp.rest_pos[v * 3 + size_t(c)];
                g.vertices[v].normal[c] = sp.rest_nrm[v * 3 + size_t(c)];
            }
        g.indices = sp.prim.idx;
        dm.geoms.push_back(std::move(g));
        imp_mesh_bounds(&dm);
        // The bounding sphere covers the whole animation, not just the rest shape.
        double r2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            dm.center[c] = 0.5f * (res.lo[c] + res.hi[c]);
            r2 += 0.25 * (double(res.hi[c]) - res.lo[c]) * (double(res.hi[c]) - res.lo[c]);
        }
        dm.radius = float(std::sqrt(r2));
        double lo[3] = {res.lo[0], res.lo[1], res.lo[2]}, hi[3] = {res.hi[0], res.hi[1], res.hi[2]};
        grow_box(&b->bounds, lo);
        grow_box(&b->bounds, hi);
        if (!bounds_ok(*b, sp.what)) return false;
        b->ctx->vat_tried.insert(b->ctx->vat_tried.end(), res.tried.begin(), res.tried.end());
        b->ctx->geometry_seconds += sp.seconds + std::chrono::duration<double>(Clock::now() - t0).count();
        const int material = sp.prim.material;
        b->ctx->demo.meshes.push_back(std::move(dm));
        DwObject obj = dw_object(uint32_t(b->ctx->demo.meshes.size() - 1), 0);
        DwMaterial dmat;
        if (!imp_material(b->ctx, m, material, &dmat)) return false;
        obj.materials.push_back(dmat);
        b->sc->objects.push_back(std::move(obj));
    }
    return true;
}

}  // namespace

bool imp_scene_objects(ImpSceneBuild* b) {
    const tinygltf::Model& m = *b->m;
    std::map<std::string, std::pair<int, std::vector<int>>> cache;
    std::vector<char> morph_animated(m.nodes.size(), 0);
    for (const ImpChannel& ch : b->anim.channels)
        if (ch.path == IMP_PATH_W) morph_animated[size_t(ch.node)] = 1;
    size_t draws = 0;
    for (int node : b->order) {
        const tinygltf::Node& gn = m.nodes[size_t(node)];
        if (gn.mesh < 0) continue;
        if (size_t(gn.mesh) >= m.meshes.size()) {
            imp_error("%s: mesh %d does not exist", imp_node_name(*b, node).c_str(), gn.mesh);
            return false;
        }
        const tinygltf::Mesh& mesh = m.meshes[size_t(gn.mesh)];
        std::string mesh_name = imp_label(mesh.name, "mesh", gn.mesh);
        for (const tinygltf::Primitive& p : mesh.primitives) {
            if (p.attributes.count("COLOR_0"))
                imp_note_about(b->ctx, "vertex colours are left out (the player has none)", mesh_name);
            ImpUvTransform xf;
            if (imp_uv_transform(m, p.material, &xf) == IMP_UV_MIXED)
                imp_note_about(b->ctx,
                               "texture transforms that differ between the maps of one material are left out",
                               imp_label(m.materials[size_t(p.material)].name, "material", p.material));
        }
        bool skinned = gn.skin >= 0 && !mesh.primitives.empty() &&
                       mesh.primitives[0].attributes.count("JOINTS_0") != 0;
        const size_t objects_before = b->sc->objects.size();
        bool ok = skinned                          ? skinned_object(b, node)
                  : morph_animated[size_t(node)] ? morph_object(b, node)
                                                 : static_object(b, node, &cache);
        if (!ok) return false;
        // A skinned primitive split into parts is a draw per part.
        draws += skinned ? b->sc->objects.size() - objects_before : mesh.primitives.size();
        if (draws > IMP_MAX_OBJECT_DRAWS) {
            imp_error("scene '%s': more than %d objects (mesh draws) at %s; the demo file holds at most %d per scene",
                      b->scene_name.c_str(), IMP_MAX_OBJECT_DRAWS, imp_node_name(*b, node).c_str(),
                      IMP_MAX_OBJECT_DRAWS);
            return false;
        }
    }
    return true;
}

// Scene objects: static meshes (shared pool entries, one submesh per
// primitive), morph-animated meshes (geometry keys per frame) and skinned
// meshes (vertex animation textures over the scene's range).
#include <chrono>
#include <cmath>
#include <cstring>

#include "imp_mesh.h"
#include "imp_scene.h"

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

void grow_box_by_geom(ImpBox* box, const ImpMat& model, const DwGeom& g) {
    if (g.vertices.empty()) return;
    double lo[3], hi[3];
    for (int c = 0; c < 3; ++c) lo[c] = hi[c] = g.vertices[0].pos[c];
    for (const DwVertex& v : g.vertices)
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], double(v.pos[c])), hi[c] = std::max(hi[c], double(v.pos[c]));
    for (int k = 0; k < 8; ++k) {
        double p[3] = {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]}, w[3];
        imp_transform_point(model, p, w);
        grow_box(box, w);
    }
}

// The node's transform track: one key when it never moves, else one per
// frame. Frames where a tool hid the node by scaling it to zero become gaps
// in the object's visibility.
void node_track(const ImpSceneBuild& b, int node, DwObject* obj) {
    float m[16];
    if (imp_node_static(b, node)) {
        to_floats(b.world[0][size_t(node)], m);
        obj->track.keys.push_back(dw_key_from_matrix(b.frames[0], m));
        return;
    }
    bool any_hidden = false;
    std::vector<char> shown(b.frames.size());
    for (size_t f = 0; f < b.frames.size(); ++f) {
        const ImpMat& w = b.world[f][size_t(node)];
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

bool pool_room(const ImpSceneBuild& b, const std::string& what) {
    if (b.ctx->demo.meshes.size() < IMP_MAX_MESHES) return true;
    imp_error("%s: more than %d distinct meshes; the demo file holds at most %d", what.c_str(), IMP_MAX_MESHES,
              IMP_MAX_MESHES);
    return false;
}

std::string prim_name(const ImpSceneBuild& b, int node, int mesh, size_t p) {
    return imp_node_name(b, node) + " mesh " + imp_name(b.m->meshes[size_t(mesh)].name, "mesh", mesh) + " primitive " +
           std::to_string(p);
}

// A static mesh: one mode-0 pool entry per distinct (mesh, morph weights),
// shared by every node that shows it.
bool static_object(ImpSceneBuild* b, int node, std::map<std::string, std::pair<int, std::vector<int>>>* cache) {
    const tinygltf::Model& m = *b->m;
    int mesh = m.nodes[size_t(node)].mesh;
    const std::vector<double>& w = b->weights[0][size_t(node)];
    std::string key = std::to_string(mesh);
    for (double x : w) key += "/" + std::to_string(x);
    auto it = cache->find(key);
    if (it == cache->end()) {
        std::string what = imp_node_name(*b, node);
        if (!pool_room(*b, what)) return false;
        auto t0 = Clock::now();
        DwMesh dm;
        std::vector<int> mats;
        std::string mname = what + " mesh " + imp_name(m.meshes[size_t(mesh)].name, "mesh", mesh);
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
    for (const DwGeom& g : dm.geoms) grow_box_by_geom(&b->bounds, b->world[0][size_t(node)], g);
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
        grow_box_by_geom(&b->bounds, b->world[0][size_t(node)], dm.geoms[0]);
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

// Skinned: every vertex skinned on every frame in world space, stored as a
// vertex animation texture; the object itself stays at the identity.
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
    int mesh = gn.mesh;
    size_t F = b->frames.size();
    for (size_t p = 0; p < m.meshes[size_t(mesh)].primitives.size(); ++p) {
        std::string what = prim_name(*b, node, mesh, p);
        if (!pool_room(*b, what)) return false;
        ImpPrim prim;
        if (!imp_read_primitive(m, mesh, int(p), false, &prim, what)) return false;
        if (prim.joints.empty() || prim.weights.empty()) {
            imp_error("%s: skinned without JOINTS_0 and WEIGHTS_0", what.c_str());
            return false;
        }
        size_t V = prim.vertex_count;
        for (float j : prim.joints)
            if (j < 0 || size_t(j) >= nj) {
                imp_error("%s: joint index %g is past the skin's %zu joints", what.c_str(), double(j), nj);
                return false;
            }
        DwMesh dm;
        dm.mode = 2;
        dm.vat.frame_start = uint32_t(b->first);
        dm.vat.frame_count = int32_t(F);
        dm.vat.positions.resize(F * V * 3);
        dm.vat.normals.resize(F * V * 3);
        dm.vat.vat_mode = 8;  // a keyframe every 8 rows, 16-bit deltas between
        std::vector<ImpMat> joint(nj);
        std::vector<DwVertex> verts;
        for (size_t f = 0; f < F; ++f) {
            for (size_t j = 0; j < nj; ++j) {
                ImpMat ib = imp_identity();
                if (!ibm.empty())
                    for (int k = 0; k < 16; ++k) ib.m[k] = ibm[j * 16 + size_t(k)];
                joint[j] = imp_mul(b->world[f][size_t(skin.joints[j])], ib);
            }
            imp_prim_vertices(prim, b->weights[f][size_t(node)], &verts);
            for (size_t v = 0; v < V; ++v) {
                ImpMat s{};
                for (int k = 0; k < 4; ++k) {
                    double wgt = prim.weights[4 * v + size_t(k)];
                    if (wgt == 0.0) continue;
                    const ImpMat& jm = joint[size_t(prim.joints[4 * v + size_t(k)])];
                    for (int e = 0; e < 16; ++e) s.m[e] += wgt * jm.m[e];
                }
                double pin[3] = {verts[v].pos[0], verts[v].pos[1], verts[v].pos[2]}, pout[3];
                double nin[3] = {verts[v].normal[0], verts[v].normal[1], verts[v].normal[2]}, nout[3];
                imp_transform_point(s, pin, pout);
                imp_transform_dir(s, nin, nout);
                imp_normalize3(nout);
                for (int c = 0; c < 3; ++c) {
                    dm.vat.positions[(f * V + v) * 3 + size_t(c)] = float(pout[c]);
                    dm.vat.normals[(f * V + v) * 3 + size_t(c)] = float(nout[c]);
                }
            }
        }
        DwGeom g;
        imp_prim_vertices(prim, b->weights[0][size_t(node)], &g.vertices);
        for (size_t v = 0; v < V; ++v)
            for (int c = 0; c < 3; ++c) {
                g.vertices[v].pos[c] = dm.vat.positions[v * 3 + size_t(c)];
                g.vertices[v].normal[c] = dm.vat.normals[v * 3 + size_t(c)];
            }
        g.indices = prim.idx;
        grow_box_by_geom(&b->bounds, imp_identity(), g);
        dm.geoms.push_back(std::move(g));
        imp_mesh_bounds(&dm);
        b->ctx->demo.meshes.push_back(std::move(dm));
        DwObject obj = dw_object(uint32_t(b->ctx->demo.meshes.size() - 1), 0);
        DwMaterial dmat;
        if (!imp_material(b->ctx, m, prim.material, &dmat)) return false;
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
        bool skinned = gn.skin >= 0 && !mesh.primitives.empty() &&
                       mesh.primitives[0].attributes.count("JOINTS_0") != 0;
        bool ok = skinned                          ? skinned_object(b, node)
                  : morph_animated[size_t(node)] ? morph_object(b, node)
                                                 : static_object(b, node, &cache);
        if (!ok) return false;
        draws += mesh.primitives.size();
        if (draws > IMP_MAX_OBJECT_DRAWS) {
            imp_error("scene '%s': more than %d objects (mesh draws) at %s; the demo file holds at most %d per scene",
                      b->scene_name.c_str(), IMP_MAX_OBJECT_DRAWS, imp_node_name(*b, node).c_str(),
                      IMP_MAX_OBJECT_DRAWS);
            return false;
        }
    }
    return true;
}

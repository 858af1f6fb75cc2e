// Primitives: attributes, indices, flat normals, tangents, morph targets.
#include "imp_mesh.h"

#include <cmath>

#include "imp.h"

namespace {

// Turns glTF primitives into plain vertex arrays and those into writer geometry with bounds. For a
// static mesh, each primitive is read into an ImpPrim, its morph weights are applied while the
// vertices are written, and the bounds are taken once all geometries are in place. Reading has a
// fixed order: texture coordinates are transformed and flipped first, indices are checked before
// anything follows them, and flat normals come before tangents, which are built against the
// normals. An empty array stands for an absent attribute throughout.
bool attribute(const tinygltf::Primitive& p, const char* name, int* index) {
    auto it = p.attributes.find(name);
    if (it == p.attributes.end()) return false;
    *index = it->second;
    return true;
}

// Gives every triangle its own three vertices (for flat normals).
template <typename T>
void unweld(std::vector<T>* v, const std::vector<uint32_t>& idx, size_t comps) {
    // An absent attribute stays absent instead of being read out of range. Otherwise indices 0 1 2
    // 2 1 3 turn four vertices into six, with 1 and 2 copied twice.
    if (v->empty()) return;
    std::vector<T> r(idx.size() * comps);
    for (size_t i = 0; i < idx.size(); ++i)
        for (size_t c = 0; c < comps; ++c) r[i * comps + c] = (*v)[size_t(idx[i]) * comps + c];
    v->swap(r);
}

void cross(const float a[3], const float b[3], float o[3]) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

void normalize(float* v) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector too short to have a direction is left as it is, so a zero vector stays zero and
    // never becomes NaN.
    if (l > 1e-20f)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

// Every array is expanded through the old indices, so they may be renumbered only after the last
// one is done. An array left out here would no longer match the new vertex count.
void flat_normals(ImpPrim* p) {
    unweld(&p->pos, p->idx, 3);
    unweld(&p->uv, p->idx, 2);
    unweld(&p->tan, p->idx, 4);
    unweld(&p->joints, p->idx, 4);
    unweld(&p->weights, p->idx, 4);
    for (auto& t : p->morph_pos) unweld(&t, p->idx, 3);
    for (auto& t : p->morph_nrm) unweld(&t, p->idx, 3);
    p->vertex_count = p->idx.size();
    for (size_t i = 0; i < p->idx.size(); ++i) p->idx[i] = uint32_t(i);
    p->nrm.assign(p->vertex_count * 3, 0.0f);
    for (size_t t = 0; t + 2 < p->vertex_count; t += 3) {
        const float* a = &p->pos[3 * t];
        float e1[3], e2[3], n[3];
        for (int c = 0; c < 3; ++c) e1[c] = a[3 + c] - a[c], e2[c] = a[6 + c] - a[c];
        // The winding decides the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A triangle
        // without area keeps a zero normal.
        cross(e1, e2, n);
        normalize(n);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) p->nrm[3 * (t + size_t(k)) + size_t(c)] = n[c];
    }
    // Morph normal deltas follow the flat normals: none.
    for (auto& t : p->morph_nrm) t.clear();
}

// The result tells whether the extension is present, even if it holds only default values.
// other_set is raised but never cleared, so the caller must start it at false.
bool read_transform(const tinygltf::ExtensionMap& ext, ImpUvTransform* out, bool* other_set) {
    *out = ImpUvTransform();
    auto it = ext.find("KHR_texture_transform");
    if (it == ext.end() || !it->second.IsObject()) return false;
    const tinygltf::Value& v = it->second;
    auto pair = [&](const char* key, double* o) {
        if (!v.Has(key) || !v.Get(key).IsArray() || v.Get(key).ArrayLen() < 2) return;
        for (int i = 0; i < 2; ++i)
            if (v.Get(key).Get(i).IsNumber()) o[i] = v.Get(key).Get(i).GetNumberAsDouble();
    };
    pair("offset", out->offset);
    pair("scale", out->scale);
    if (v.Has("rotation") && v.Get("rotation").IsNumber()) out->rotation = v.Get("rotation").GetNumberAsDouble();
    // The extension may override the texture's coordinate set; one other than 0 cannot share the
    // coordinates read here.
    if (v.Has("texCoord") && v.Get("texCoord").IsNumber() && v.Get("texCoord").GetNumberAsInt() != 0) *other_set = true;
    return true;
}

bool same_transform(const ImpUvTransform& a, const ImpUvTransform& b) {
    return a.offset[0] == b.offset[0] && a.offset[1] == b.offset[1] && a.rotation == b.rotation &&
           a.scale[0] == b.scale[0] && a.scale[1] == b.scale[1];
}

}  // namespace

int imp_uv_transform(const tinygltf::Model& m, int material, ImpUvTransform* out) {
    *out = ImpUvTransform();
    if (material < 0 || size_t(material) >= m.materials.size()) return IMP_UV_PLAIN;
    const tinygltf::Material& mat = m.materials[size_t(material)];
    const tinygltf::PbrMetallicRoughness& pbr = mat.pbrMetallicRoughness;
    struct Use {
        int index, set;
        const tinygltf::ExtensionMap* ext;
    } uses[] = {{pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, &pbr.baseColorTexture.extensions},
                {mat.normalTexture.index, mat.normalTexture.texCoord, &mat.normalTexture.extensions},
                {pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord,
                 &pbr.metallicRoughnessTexture.extensions}};
    bool any = false, first = true, mixed = false;
    for (const Use& u : uses) {
        // Absent maps and maps on another coordinate set have no say in what happens to set 0.
        if (u.index < 0 || u.set != 0) continue;
        ImpUvTransform t;
        bool other_set = false;
        // The call stands before the || so that it runs for every map; the other way round, t
        // would stay at its defaults once any was true.
        any = read_transform(*u.ext, &t, &other_set) || any;
        if (other_set) mixed = true;
        // A map without the extension counts as the identity, so one scaled map beside an
        // untransformed one is mixed, not baked.
        if (first) *out = t;
        else if (!same_transform(*out, t)) mixed = true;
        first = false;
    }
    if (mixed) {
        *out = ImpUvTransform();
        return IMP_UV_MIXED;
    }
    return any ? IMP_UV_BAKED : IMP_UV_PLAIN;
}

bool imp_read_primitive(const tinygltf::Model& m, int mesh, int prim, bool need_tangents, ImpPrim* out,
                        const std::string& what) {
    const tinygltf::Primitive& p = m.meshes[size_t(mesh)].primitives[size_t(prim)];
    // tinygltf leaves the mode at -1 when the file gives none, and glTF then means triangles.
    if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES) {
        imp_error("%s: primitive mode %d is not triangles; only triangle lists can be imported", what.c_str(),
                  p.mode);
        return false;
    }
    int ai;
    if (!attribute(p, "POSITION", &ai)) {
        imp_error("%s: primitive has no POSITION", what.c_str());
        return false;
    }
    if (!imp_read_floats(m, ai, 3, &out->pos, what + " POSITION")) return false;
    // The position count is the reference that the other attributes and the morph targets must
    // match.
    size_t n = out->pos.size() / 3;
    out->vertex_count = n;
    auto read_attr = [&](const char* name, int comps, std::vector<float>* v) {
        int index;
        // A missing attribute is no error: the array stays empty and later steps generate a
        // substitute or skip it.
        if (!attribute(p, name, &index)) return true;
        if (!imp_read_floats(m, index, comps, v, what + " " + name)) return false;
        if (v->size() != n * size_t(comps)) {
            imp_error("%s: %s has %zu elements, POSITION %zu", what.c_str(), name, v->size() / size_t(comps), n);
            return false;
        }
        return true;
    };
    if (!read_attr("NORMAL", 3, &out->nrm) || !read_attr("TEXCOORD_0", 2, &out->uv) ||
        !read_attr("TANGENT", 4, &out->tan) || !read_attr("JOINTS_0", 4, &out->joints) ||
        !read_attr("WEIGHTS_0", 4, &out->weights))
        return false;
    // Zero coordinates let the code below index uv without a check. They yield no texture
    // derivative, so generated tangents take the fallback direction.
    if (out->uv.empty()) out->uv.assign(n * 2, 0.0f);
    ImpUvTransform xf;
    // Must run before the flip below, since the transform is defined with v = 0 at the top. With
    // scale 2, a quarter turn and offset (0.1, 0), (0.25, 0) becomes (0.5, 0), then (0, 0.5), then
    // (0.1, 0.5).
    if (imp_uv_transform(m, p.material, &xf) == IMP_UV_BAKED) {
        double c = std::cos(xf.rotation), s = std::sin(xf.rotation);
        for (size_t i = 0; i < n; ++i) {
            double u = out->uv[2 * i] * xf.scale[0], v = out->uv[2 * i + 1] * xf.scale[1];
            out->uv[2 * i] = float(xf.offset[0] + c * u - s * v);
            out->uv[2 * i + 1] = float(xf.offset[1] + s * u + c * v);
        }
    }
    // glTF puts v = 0 at the top of the image, the player at the bottom.
    for (size_t i = 0; i < n; ++i) out->uv[2 * i + 1] = 1.0f - out->uv[2 * i + 1];
    for (size_t t = 0; t < p.targets.size(); ++t) {
        std::vector<float> dp, dn;
        auto it = p.targets[t].find("POSITION");
        if (it != p.targets[t].end() && !imp_read_floats(m, it->second, 3, &dp, what + " morph target POSITION"))
            return false;
        it = p.targets[t].find("NORMAL");
        if (it != p.targets[t].end() && !imp_read_floats(m, it->second, 3, &dn, what + " morph target NORMAL"))
            return false;
        if ((!dp.empty() && dp.size() != n * 3) || (!dn.empty() && dn.size() != n * 3)) {
            imp_error("%s: morph target %zu does not match the vertex count", what.c_str(), t);
            return false;
        }
        // Pushed even when empty, so that target t stays in step with weight t.
        out->morph_pos.push_back(std::move(dp));
        out->morph_nrm.push_back(std::move(dn));
    }
    if (p.indices >= 0) {
        if (!imp_read_indices(m, p.indices, &out->idx, what)) return false;
        // Unwelding and tangent generation follow these indices without checking them, so a bad
        // one has to stop here.
        for (uint32_t i : out->idx)
            if (i >= n) {
                imp_error("%s: index %u is past the %zu vertices", what.c_str(), i, n);
                return false;
            }
    } else {
        out->idx.resize(n);
        for (size_t i = 0; i < n; ++i) out->idx[i] = uint32_t(i);
    }
    if (out->idx.size() % 3 != 0) {
        imp_error("%s: %zu indices do not make whole triangles", what.c_str(), out->idx.size());
        return false;
    }
    // Comes after the index checks and before the tangents: it replaces the vertices and indices,
    // and vertex_count may differ from n afterwards.
    if (out->nrm.empty()) flat_normals(out);
    out->material = p.material;
    if (need_tangents && out->tan.empty()) imp_generate_tangents(out);
    return true;
}

void imp_generate_tangents(ImpPrim* p) {
    size_t n = p->vertex_count;
    std::vector<float> t(n * 3, 0.0f), b(n * 3, 0.0f);
    for (size_t k = 0; k + 2 < p->idx.size(); k += 3) {
        uint32_t i0 = p->idx[k], i1 = p->idx[k + 1], i2 = p->idx[k + 2];
        const float *p0 = &p->pos[3 * i0], *p1 = &p->pos[3 * i1], *p2 = &p->pos[3 * i2];
        const float *w0 = &p->uv[2 * i0], *w1 = &p->uv[2 * i1], *w2 = &p->uv[2 * i2];
        float e1[3], e2[3];
        for (int c = 0; c < 3; ++c) e1[c] = p1[c] - p0[c], e2[c] = p2[c] - p0[c];
        float du1 = w1[0] - w0[0], dv1 = w1[1] - w0[1], du2 = w2[0] - w0[0], dv2 = w2[1] - w0[1];
        float det = du1 * dv2 - du2 * dv1;
        // A triangle whose texture coordinates span no area has no tangent direction; skipping it
        // avoids the division and leaves its corners to their other triangles.
        if (std::fabs(det) < 1e-20f) continue;
        float r = 1.0f / det;
        for (uint32_t i : {i0, i1, i2})
            for (int c = 0; c < 3; ++c) {
                // Solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B for T and B. With du1 = dv2 = 1
                // and dv1 = du2 = 0, T is e1 and B is e2. The sums stay unnormalised until the
                // second pass.
                t[3 * i + size_t(c)] += (e1[c] * dv2 - e2[c] * dv1) * r;
                b[3 * i + size_t(c)] += (e2[c] * du1 - e1[c] * du2) * r;
            }
    }
    p->tan.assign(n * 4, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const float* nv = &p->nrm[3 * i];
        float* ti = &t[3 * i];
        // Takes out the part of the summed tangent along the normal, leaving it in the surface
        // plane.
        float d = nv[0] * ti[0] + nv[1] * ti[1] + nv[2] * ti[2];
        float o[3] = {ti[0] - nv[0] * d, ti[1] - nv[1] * d, ti[2] - nv[2] * d};
        if (o[0] * o[0] + o[1] * o[1] + o[2] * o[2] < 1e-20f) {
            // No usable texture derivative: any vector across the normal.
            float ax[3] = {std::fabs(nv[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(nv[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
            float c1[3];
            // The X axis serves unless the normal lies within about 26 degrees of it, then Y, so
            // this product cannot vanish for a unit normal. For normal (0,0,1) the two products
            // give (1,0,0).
            cross(ax, nv, c1);
            cross(nv, c1, o);
        }
        normalize(o);
        float nb[3];
        cross(nv, o, nb);
        // Compares normal x tangent with the accumulated bitangent: mirrored texture coordinates
        // give -1. A zero sum counts as +1.
        float hand = nb[0] * b[3 * i] + nb[1] * b[3 * i + 1] + nb[2] * b[3 * i + 2];
        for (int c = 0; c < 3; ++c) p->tan[4 * i + size_t(c)] = o[c];
        p->tan[4 * i + 3] = hand < 0.0f ? -1.0f : 1.0f;
    }
}

void imp_prim_vertices(const ImpPrim& p, const std::vector<double>& weights, std::vector<DwVertex>* out) {
    out->resize(p.vertex_count);
    for (size_t i = 0; i < p.vertex_count; ++i) {
        DwVertex& v = (*out)[i];
        for (int c = 0; c < 3; ++c) {
            v.pos[c] = p.pos[3 * i + size_t(c)];
            v.normal[c] = p.nrm[3 * i + size_t(c)];
        }
        // Stops at the shorter of the two lists, so surplus weights or targets have no effect.
        for (size_t t = 0; t < weights.size() && t < p.morph_pos.size(); ++t) {
            float w = float(weights[t]);
            if (w == 0.0f) continue;
            if (!p.morph_pos[t].empty())
                for (int c = 0; c < 3; ++c) v.pos[c] += w * p.morph_pos[t][3 * i + size_t(c)];
            if (!p.morph_nrm[t].empty())
                for (int c = 0; c < 3; ++c) v.normal[c] += w * p.morph_nrm[t][3 * i + size_t(c)];
        }
        // Runs whenever weights are given, even if all are zero; without weights the normals pass
        // through unchanged.
        if (!weights.empty()) normalize(v.normal);  // morphed normals only; the file's are unit length
        v.uv[0] = p.uv[2 * i];
        v.uv[1] = p.uv[2 * i + 1];
        // Tangents are copied as read or generated; morphing does not turn them.
        if (!p.tan.empty())
            for (int c = 0; c < 4; ++c) v.tangent[c] = p.tan[4 * i + size_t(c)];
    }
}

// Works in two passes, because the sphere's centre is the middle of the box around all geometries
// and is known only after the first. A mesh without vertices ends with centre and radius zero.
void imp_mesh_bounds(DwMesh* mesh) {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (DwGeom& g : mesh->geoms) {
        g.explicit_bbox = true;
        // An empty geometry gets a zero box but stays out of the overall one, which it would
        // otherwise stretch to the origin.
        if (g.vertices.empty()) {
            for (int c = 0; c < 3; ++c) g.bbox_min[c] = g.bbox_max[c] = 0.0f;
            continue;
        }
        float glo[3], ghi[3];
        for (int c = 0; c < 3; ++c) glo[c] = ghi[c] = g.vertices[0].pos[c];
        for (const DwVertex& v : g.vertices)
            for (int c = 0; c < 3; ++c) {
                glo[c] = v.pos[c] < glo[c] ? v.pos[c] : glo[c];
                ghi[c] = v.pos[c] > ghi[c] ? v.pos[c] : ghi[c];
            }
        for (int c = 0; c < 3; ++c) {
            g.bbox_min[c] = glo[c], g.bbox_max[c] = ghi[c];
            // The first geometry with vertices replaces the initial zeros; later ones only widen
            // the box.
            lo[c] = !any || glo[c] < lo[c] ? glo[c] : lo[c];
            hi[c] = !any || ghi[c] > hi[c] ? ghi[c] : hi[c];
        }
        any = true;
    }
    float r2 = 0.0f;
    for (int c = 0; c < 3; ++c) mesh->center[c] = 0.5f * (lo[c] + hi[c]);
    for (const DwGeom& g : mesh->geoms)
        for (const DwVertex& v : g.vertices) {
            float d2 = 0.0f;
            for (int c = 0; c < 3; ++c) d2 += (v.pos[c] - mesh->center[c]) * (v.pos[c] - mesh->center[c]);
            // Keeps the largest squared distance, so a single square root at the end is enough.
            r2 = d2 > r2 ? d2 : r2;
        }
    mesh->radius = std::sqrt(r2);
    mesh->explicit_sphere = true;
}

// Geometries and materials are appended together, so entry i of one belongs to entry i of the
// other if both start empty. A failure leaves the earlier primitives in them and the bounds unset.
bool imp_static_mesh(const tinygltf::Model& m, int mesh, const std::vector<double>& weights, DwMesh* out,
                     std::vector<int>* materials, const std::string& what) {
    const tinygltf::Mesh& gm = m.meshes[size_t(mesh)];
    for (size_t p = 0; p < gm.primitives.size(); ++p) {
        const tinygltf::Primitive& gp = gm.primitives[p];
        // Tangents are asked for only when the material has a normal map. The range test comes
        // first because a primitive may have no material (-1).
        bool normal_mapped = gp.material >= 0 && size_t(gp.material) < m.materials.size() &&
                             m.materials[size_t(gp.material)].normalTexture.index >= 0;
        ImpPrim prim;
        if (!imp_read_primitive(m, mesh, int(p), normal_mapped, &prim, what + " primitive " + std::to_string(p)))
            return false;
        DwGeom g;
        imp_prim_vertices(prim, weights, &g.vertices);
        g.indices = std::move(prim.idx);
        out->geoms.push_back(std::move(g));
        materials->push_back(prim.material);
    }
    imp_mesh_bounds(out);
    return true;
}

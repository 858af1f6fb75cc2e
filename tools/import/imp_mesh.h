// One glTF primitive as plain arrays in the player's conventions: texture
// coordinates with v = 0 at the bottom (OpenGL), tangents present when asked
// for (generated when the file has none), flat normals when it has none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"
#include "imp_gltf.h"

struct ImpPrim {
    size_t vertex_count = 0;
    std::vector<float> pos, nrm, uv, tan;             // 3, 3, 2, 4 floats per vertex
    std::vector<uint32_t> idx;                        // triangles
    std::vector<std::vector<float>> morph_pos, morph_nrm;  // per target, 3 floats per vertex
    std::vector<float> joints, weights;               // 4 per vertex, when skinned
    int material = -1;
};

// KHR_texture_transform of the maps a material reads from texture
// coordinate set 0 (base colour, normal, metallic-roughness): uv' = offset +
// rotation x scale x uv, the rotation turning u towards v by `rotation`.
struct ImpUvTransform {
    double offset[2] = {0, 0}, rotation = 0, scale[2] = {1, 1};
};
enum { IMP_UV_PLAIN = 0, IMP_UV_BAKED = 1, IMP_UV_MIXED = 2 };
// IMP_UV_PLAIN: no map has a transform; IMP_UV_BAKED: every map has the same
// one (in *out), so it can be baked into the coordinates; IMP_UV_MIXED: they
// differ (left out; the caller notes it).
int imp_uv_transform(const tinygltf::Model& m, int material, ImpUvTransform* out);

// Reads primitive `prim` of mesh `mesh` (a texture transform its material's
// maps share is baked into the coordinates). `what` names it in messages.
bool imp_read_primitive(const tinygltf::Model& m, int mesh, int prim, bool need_tangents, ImpPrim* out,
                        const std::string& what);

// Tangents from positions, normals and texture coordinates (per-triangle
// derivatives accumulated per vertex, orthogonalised; w the handedness).
void imp_generate_tangents(ImpPrim* p);

// The primitive with morph weights applied, as writer vertices.
void imp_prim_vertices(const ImpPrim& p, const std::vector<double>& weights, std::vector<DwVertex>* out);

// Quantisation boxes of every geometry and the bounding sphere of the entry,
// made explicit (the values the writer would compute, in fewer passes).
void imp_mesh_bounds(DwMesh* mesh);

// A static mode-0 pool entry for glTF mesh `mesh`: one submesh per primitive
// with the given morph weights applied; the primitives' materials in order.
bool imp_static_mesh(const tinygltf::Model& m, int mesh, const std::vector<double>& weights, DwMesh* out,
                     std::vector<int>* materials, const std::string& what);

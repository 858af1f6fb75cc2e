// The parts of a skinned primitive that follow one joint alone. Such a part
// moves rigidly with that joint (joint world matrix x inverse bind matrix),
// so it is drawn as an ordinary mesh under that matrix instead of a vertex
// animation: exact, and a few bytes per frame instead of a texture row.
#pragma once

#include <cstdint>
#include <vector>

#include "imp_mesh.h"

// A part that holds fewer vertices than this stays with the blended rest
// (unless it is the whole primitive): a draw of its own would cost more than
// its rows of vertex animation save.
constexpr size_t IMP_RIGID_MIN_VERTICES = 64;
// At most this many rigid parts are split off one primitive (the largest).
constexpr size_t IMP_RIGID_MAX_PARTS = 8;

struct ImpRigidPart {
    int joint = -1;                  // skin joint index; -1 for the blended rest
    std::vector<uint32_t> vertices;  // the primitive's vertex indices, in order of first use
    std::vector<uint32_t> idx;       // the part's triangles over `vertices`
};

// The joint vertex v follows alone (every non-zero weight on it, the weights
// summing to 1), or -1.
int imp_vertex_joint(const ImpPrim& p, size_t v);

// The primitive's parts: a triangle whose three vertices follow the same
// joint alone goes to that joint's part, every other triangle to the blended
// part (joint -1, last, left out when empty). A primitive that follows one
// joint alone is a single part keeping its vertices as they are. Empty when
// nothing is rigid (the primitive stays whole).
void imp_rigid_parts(const ImpPrim& p, std::vector<ImpRigidPart>* out);

// The primitive cut down to one part's vertices and triangles.
ImpPrim imp_prim_part(const ImpPrim& p, const ImpRigidPart& part);

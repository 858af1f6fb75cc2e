// The showcase's shared mesh pool: every shape the scenes place, built once.
#pragma once

#include <vector>

#include "demowriter/demo_writer.h"

enum ScMesh {
    SC_MESH_TERRAIN = 0,  // the valley of the opening
    SC_MESH_ROCK_A,
    SC_MESH_ROCK_B,
    SC_MESH_ROCK_C,
    SC_MESH_MONOLITH,     // a tall rounded slab
    SC_MESH_FLOOR,        // tiled studio floor
    SC_MESH_SPHERE,       // smooth unit sphere
    SC_MESH_TORUS,        // unit torus, tube 0.18
    SC_MESH_PEDESTAL,     // rounded box, 1 x 1 x 1 half extents 0.5
    SC_MESH_MORPH,        // shape keys: nothing, sphere, star, cube, flower
    SC_MESH_DANCER,       // two submeshes: body, head
    SC_MESH_PLAZA,        // round paved square
    SC_MESH_FIELD,        // grassy ground with tiled texture coordinates
    SC_MESH_PILLAR,       // a square column
    SC_MESH_FLAG,         // vertex-animated banner (keyframe/delta rows)
    SC_MESH_PENNANT,      // vertex-animated pennant (second-order deltas)
    SC_MESH_POND,         // vertex-animated ripples (quantised rows)
    SC_MESH_POLE,         // flag pole
    SC_MESH_BEAD,         // small low-poly sphere
    SC_MESH_HALO,         // thin wide ring
    SC_MESH_DECAL,        // a square card (stored raw, uncompressed)
    SC_MESH_COUNT
};

// Frames the vertex-animated meshes cover (scene-local frames of their scene).
enum {
    SC_FLAG_FIRST = 60,
    SC_FLAG_ROWS = 240,
    SC_POND_STEP = 3,
    SC_POND_ROWS = 120,
};

// Builds every pool entry in ScMesh order.
void sc_make_meshes(std::vector<DwMesh>* out);
// Height of the opening's valley at (x, y), also used to keep cameras above it.
double sc_terrain_height(double x, double y);

// The showcase's texture pool: procedural images encoded as AVIF. Scenes
// name textures by these slots (a scene's texture table mirrors the pool).
#pragma once

#include <vector>

#include "demowriter/demo_writer.h"

enum ScTex {
    SC_TEX_ROCK = 0,         // rock colour; also the XY projection of triplanar rocks
    SC_TEX_STRATA_XZ,        // layered rock seen from the side (triplanar XZ)
    SC_TEX_STRATA_YZ,        // the same layers, other side (triplanar YZ)
    SC_TEX_TILES,            // glazed tiles: colour
    SC_TEX_TILES_NORMAL,     // tangent-space normal map of the tiles
    SC_TEX_TILES_METALLIC,   // gold inlay between the tiles
    SC_TEX_TILES_ROUGHNESS,  // polished tiles, rough grout
    SC_TEX_HAMMERED_OS,      // object-space normal map of a hammered sphere
    SC_TEX_FLAG,             // the flag's emblem (clamped to its edges)
    SC_TEX_HALFTONE,         // window-space dot screen (nearest sampling)
    SC_TEX_RING_DECAL,       // a ring decal (transparent border)
    SC_TEX_GROUND,           // grass and earth for the landscape
    SC_TEX_GROOVES_NORMAL,   // tangent-space grooves for the tori
    SC_TEX_PLAZA,            // paving of the crowd's plaza
    SC_TEX_COUNT
};

// Builds every texture of the pool, in slot order. False when an image fails
// to encode (a line on stderr says which).
bool sc_make_textures(std::vector<DwTexture>* out);

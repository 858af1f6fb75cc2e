// Procedural geometry for the showcase: every shape is a DwGeom (vertices
// with normals, texture coordinates and tangents, 32-bit indices), Z up.
#pragma once

#include <vector>

#include "demowriter/demo_writer.h"
#include "showcase/sc_math.h"

// UV sphere of `rings` latitude bands and `segments` longitude steps.
DwGeom sc_geom_sphere(double radius, int segments, int rings);
// Torus around Z: ring radius R, tube radius r.
DwGeom sc_geom_torus(double R, double r, int segments, int sides);
// Box of half extents h with edges rounded by `round`, `n` steps per face side.
DwGeom sc_geom_rounded_box(ScV3 h, double round, int n);
// Flat grid in the XY plane, `nx` x `ny` quads, facing +Z, centred.
DwGeom sc_geom_grid(double sx, double sy, int nx, int ny);
// A landscape grid: heights from `height(x, y)`, normals from its slopes.
DwGeom sc_geom_terrain(double size, int n, double (*height)(double, double));
// A lumpy rock: a sphere pushed in and out by noise (seeded).
DwGeom sc_geom_rock(double radius, uint32_t seed);
// Two geometries appended (indices offset).
void sc_geom_append(DwGeom* dst, const DwGeom& src);
// Moves every vertex by (dx, dy, dz) and scales it first by s.
void sc_geom_transform(DwGeom* g, double s, ScV3 offset);
// Recomputes smooth normals from the triangles (positions shared by index).
void sc_geom_smooth_normals(DwGeom* g);

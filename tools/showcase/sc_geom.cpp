// Procedural shapes. Tangents follow the direction of increasing u, so the
// tangent-space normal maps line up with the texture coordinates.
#include "showcase/sc_geom.h"

#include <algorithm>
#include <utility>

namespace {

const double kPi = 3.14159265358979323846;

// Appends one vertex. Neither n nor t has to be unit length, but n must not be zero.
void put(DwGeom* g, ScV3 p, ScV3 n, double u, double v, ScV3 t) {
    DwVertex vx;
    vx.pos[0] = (float)p.x, vx.pos[1] = (float)p.y, vx.pos[2] = (float)p.z;
    n = sc_normalize(n);
    vx.normal[0] = (float)n.x, vx.normal[1] = (float)n.y, vx.normal[2] = (float)n.z;
    vx.uv[0] = (float)u, vx.uv[1] = (float)v;
    // Tangent made perpendicular to the normal.
    t = sc_sub(t, sc_scale(n, sc_dot(n, t)));
    // Nothing is left of t when it was parallel to n, so another perpendicular is taken: for n =
    // (1, 0, 0) this gives (0, 0, -1).
    if (sc_length(t) < 1e-9) t = sc_cross(sc_v3(0, 1, 0), n);
    t = sc_normalize(t);
    vx.tangent[0] = (float)t.x, vx.tangent[1] = (float)t.y, vx.tangent[2] = (float)t.z, vx.tangent[3] = 1.0f;
    g->vertices.push_back(vx);
}

// Indices of a (cols + 1) x (rows + 1) vertex lattice starting at `base`.
void lattice(DwGeom* g, uint32_t base, int cols, int rows) {
    // Expects the vertices row by row, cols + 1 to a row. With base 0 and 2 columns the first cell
    // is a = 0, b = 1, c = 3, d = 4, giving triangles 0 1 4 and 0 4 3. They run counter-clockwise
    // when columns go right and rows go up; callers with another layout must swap two indices per
    // triangle.
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            uint32_t a = base + (uint32_t)(j * (cols + 1) + i), b = a + 1, c = a + (uint32_t)(cols + 1), d = c + 1;
            for (uint32_t k : {a, b, d, a, d, c}) g->indices.push_back(k);
        }
}

ScV3 pos_of(const DwVertex& v) { return sc_v3(v.pos[0], v.pos[1], v.pos[2]); }

}  // namespace

DwGeom sc_geom_sphere(double radius, int segments, int rings) {
    DwGeom g;
    for (int j = 0; j <= rings; j++) {
        double v = (double)j / rings, theta = v * kPi;
        double st = sc_sin(theta), ct = sc_cos(theta);
        // The last column lies on the first but has u = 1 instead of 0; sharing vertices would
        // squeeze the whole texture backwards into the last cell.
        for (int i = 0; i <= segments; i++) {
            double u = (double)i / segments, phi = u * 2.0 * kPi;
            ScV3 n = sc_v3(st * sc_cos(phi), st * sc_sin(phi), ct);
            put(&g, sc_scale(n, radius), n, u, v, sc_v3(-sc_sin(phi), sc_cos(phi), 0));
        }
    }
    lattice(&g, 0, segments, rings);
    // Lattice rows run from the north pole down: flip the winding to face out.
    for (size_t k = 0; k + 2 < g.indices.size(); k += 3) std::swap(g.indices[k + 1], g.indices[k + 2]);
    return g;
}

DwGeom sc_geom_torus(double R, double r, int segments, int sides) {
    DwGeom g;
    for (int j = 0; j <= sides; j++) {
        double v = (double)j / sides, a = v * 2.0 * kPi;
        for (int i = 0; i <= segments; i++) {
            double u = (double)i / segments, phi = u * 2.0 * kPi;
            ScV3 dir = sc_v3(sc_cos(phi), sc_sin(phi), 0);
            ScV3 n = sc_add(sc_scale(dir, sc_cos(a)), sc_v3(0, 0, sc_sin(a)));
            ScV3 p = sc_add(sc_scale(dir, R), sc_scale(n, r));
            // The texture repeats four times around the ring and once around the tube.
            put(&g, p, n, u * 4.0, v, sc_v3(-sc_sin(phi), sc_cos(phi), 0));
        }
    }
    // Rows start at the outer equator and climb towards +z, so the triangles already face out and
    // need no flip as on the sphere.
    lattice(&g, 0, segments, sides);
    return g;
}

// Clamps each point of the sharp box to a core smaller by `round`, then pushes it out by `round`
// from there. With half sizes 1 and round 0.2, a face centre stays at distance 1, while the corner
// (1, 1, 1) clamps to 0.8 on each axis and ends near 0.915. `round` must be above 0, or the push
// has no direction, and at most the smallest half size, or the clamp limits cross.
DwGeom sc_geom_rounded_box(ScV3 h, double round, int n) {
    static const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};  // u, v, normal axis
    DwGeom g;
    ScV3 inner = sc_v3(h.x - round, h.y - round, h.z - round);
    double he[3] = {h.x, h.y, h.z}, in[3] = {inner.x, inner.y, inner.z};
    for (int f = 0; f < 6; f++) {
        const int* ax = axes[f / 2];
        double sign = (f % 2) ? -1.0 : 1.0;
        uint32_t base = (uint32_t)g.vertices.size();
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++) {
                double a = -1.0 + 2.0 * i / n, b = -1.0 + 2.0 * j / n;
                // Spread samples towards the edges so the rounding gets enough of them.
                double c[3];
                // u is mirrored on the negative faces so that the texture reads the same way round
                // from outside on both faces of a pair.
                c[ax[0]] = a * he[ax[0]] * sign, c[ax[1]] = b * he[ax[1]], c[ax[2]] = sign * he[ax[2]];
                double q[3];
                for (int k = 0; k < 3; k++) q[k] = sc_clamp(c[k], -in[k], in[k]);
                ScV3 d = sc_normalize(sc_v3(c[0] - q[0], c[1] - q[1], c[2] - q[2]));
                ScV3 p = sc_add(sc_v3(q[0], q[1], q[2]), sc_scale(d, round));
                double t[3] = {0, 0, 0};
                t[ax[0]] = sign;
                put(&g, p, d, (double)i / n, (double)j / n, sc_v3(t[0], t[1], t[2]));
            }
        uint32_t first = (uint32_t)g.indices.size();
        lattice(&g, base, n, n);
        // Faces whose (u x v) points inward get their winding flipped.
        double uvn[3] = {0, 0, 0}, nn[3] = {0, 0, 0}, u3[3] = {0, 0, 0}, v3[3] = {0, 0, 0};
        u3[ax[0]] = sign, v3[ax[1]] = 1, nn[ax[2]] = sign;
        ScV3 cr = sc_cross(sc_v3(u3[0], u3[1], u3[2]), sc_v3(v3[0], v3[1], v3[2]));
        uvn[0] = cr.x, uvn[1] = cr.y, uvn[2] = cr.z;
        // The sign appears in both the u axis and the normal and cancels out, so the axis pair
        // alone decides: only the two y faces are flipped, since x cross z is -y. Starting at
        // `first` leaves the earlier faces untouched.
        if (uvn[0] * nn[0] + uvn[1] * nn[1] + uvn[2] * nn[2] < 0)
            for (size_t k = first; k + 2 < g.indices.size(); k += 3) std::swap(g.indices[k + 1], g.indices[k + 2]);
    }
    return g;
}

DwGeom sc_geom_grid(double sx, double sy, int nx, int ny) {
    DwGeom g;
    for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++) {
            double u = (double)i / nx, v = (double)j / ny;
            // v is turned over so that v = 0 lies on the +y edge.
            put(&g, sc_v3((u - 0.5) * sx, (v - 0.5) * sy, 0), sc_v3(0, 0, 1), u, 1.0 - v, sc_v3(1, 0, 0));
        }
    lattice(&g, 0, nx, ny);
    return g;
}

DwGeom sc_geom_terrain(double size, int n, double (*height)(double, double)) {
    DwGeom g;
    double step = size / n;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            double x = (i - n * 0.5) * step, y = (j - n * 0.5) * step;
            double hz = height(x, y);
            // Central differences give the slope over 2 * step, hence the z of the normal below. A
            // slope of 1 along x with step 0.5 gives dx = 1 and the normal (-1, 0, 1) before
            // scaling. Border vertices sample one step outside the terrain, so height must be
            // defined there too.
            double dx = height(x + step, y) - height(x - step, y);
            double dy = height(x, y + step) - height(x, y - step);
            ScV3 nrm = sc_v3(-dx, -dy, 2.0 * step);
            put(&g, sc_v3(x, y, hz), nrm, (double)i / n * 8.0, (double)j / n * 8.0, sc_v3(1, 0, 0));
        }
    lattice(&g, 0, n, n);
    return g;
}

DwGeom sc_geom_rock(double radius, uint32_t seed) {
    DwGeom g = sc_geom_sphere(1.0, 24, 14);
    for (DwVertex& v : g.vertices) {
        ScV3 p = pos_of(v);
        // The noise is taken from the position, not from u and v, so both sides of the sphere's
        // seam move alike and no crack opens.
        double n1 = sc_fbm2(p.x * 1.7 + p.z * 0.6 + 3.0, p.y * 1.7 - p.z * 0.9 + 5.0, 4, 0, seed);
        // Depth below -0.3 shrinks to a fifth: the bottom point at z = -1 has flat = 0.7 and moves
        // to -0.44 before r and the overall 0.8 squash are applied.
        double flat = p.z < -0.3 ? -0.3 - p.z : 0.0;  // rocks sit on a flattened base
        double r = radius * (0.75 + 0.5 * n1);
        v.pos[0] = (float)(p.x * r), v.pos[1] = (float)(p.y * r), v.pos[2] = (float)((p.z + flat * 0.8) * r * 0.8);
    }
    // The sphere's normals no longer fit the displaced surface, so this must come after the last
    // position change.
    sc_geom_smooth_normals(&g);
    return g;
}

void sc_geom_append(DwGeom* dst, const DwGeom& src) {
    // The count is taken before the insert, because src's indices start at 0: with 4 vertices
    // already in dst, index 2 becomes 6. dst and src must be different objects, as the loop below
    // grows the list it would be reading.
    uint32_t base = (uint32_t)dst->vertices.size();
    dst->vertices.insert(dst->vertices.end(), src.vertices.begin(), src.vertices.end());
    for (uint32_t i : src.indices) dst->indices.push_back(base + i);
}

// Normals and tangents can stay as they are because the scale is uniform; this holds for a
// positive s only.
void sc_geom_transform(DwGeom* g, double s, ScV3 o) {
    for (DwVertex& v : g->vertices) {
        v.pos[0] = (float)(v.pos[0] * s + o.x);
        v.pos[1] = (float)(v.pos[1] * s + o.y);
        v.pos[2] = (float)(v.pos[2] * s + o.z);
    }
}

void sc_geom_smooth_normals(DwGeom* g) {
    // Vertices at the same position (a sphere's seam and poles) share one normal.
    std::vector<ScV3> acc(g->vertices.size(), sc_v3(0, 0, 0));
    for (size_t k = 0; k + 2 < g->indices.size(); k += 3) {
        ScV3 a = pos_of(g->vertices[g->indices[k]]), b = pos_of(g->vertices[g->indices[k + 1]]),
             c = pos_of(g->vertices[g->indices[k + 2]]);
        // The cross product keeps its length, twice the triangle's area, so large triangles weigh
        // more and collapsed ones add nothing.
        ScV3 n = sc_cross(sc_sub(b, a), sc_sub(c, a));
        for (int i = 0; i < 3; i++) acc[g->indices[k + i]] = sc_add(acc[g->indices[k + i]], n);
    }
    // Merge by exact position: sort indices by position bits.
    std::vector<size_t> order(g->vertices.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    auto less = [&](size_t a, size_t b) {
        const float *p = g->vertices[a].pos, *q = g->vertices[b].pos;
        for (int k = 0; k < 3; k++)
            if (p[k] != q[k]) return p[k] < q[k];
        // The index breaks ties, so the order, and with it the rounding of the sums below, does
        // not depend on the sort implementation.
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    // Equal positions are now neighbours: [i, j) is one group, whose summed normal is written to
    // all its vertices.
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        ScV3 sum = sc_v3(0, 0, 0);
        const float* p = g->vertices[order[i]].pos;
        while (j < order.size() && g->vertices[order[j]].pos[0] == p[0] && g->vertices[order[j]].pos[1] == p[1] &&
               g->vertices[order[j]].pos[2] == p[2])
            sum = sc_add(sum, acc[order[j]]), j++;
        ScV3 n = sc_normalize(sum);
        for (size_t k = i; k < j; k++) {
            DwVertex& v = g->vertices[order[k]];
            v.normal[0] = (float)n.x, v.normal[1] = (float)n.y, v.normal[2] = (float)n.z;
            ScV3 t = sc_v3(v.tangent[0], v.tangent[1], v.tangent[2]);
            // The old tangent is made perpendicular to the new normal; if it is parallel to that
            // normal, it is kept unchanged.
            t = sc_sub(t, sc_scale(n, sc_dot(n, t)));
            if (sc_length(t) > 1e-9) {
                t = sc_normalize(t);
                v.tangent[0] = (float)t.x, v.tangent[1] = (float)t.y, v.tangent[2] = (float)t.z;
            }
        }
        i = j;
    }
}

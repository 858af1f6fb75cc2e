// Pool entries: static shapes (one submesh each unless stated), the morph's
// shape keys and the three vertex-animated meshes.
#include "showcase/sc_pool.h"

#include <cmath>

#include "showcase/sc_geom.h"
#include "showcase/sc_math.h"

namespace {

// Builds the whole list of showcase meshes, each stored at its SC_MESH_ index. Static shapes come
// from the geometry builders and are wrapped as single-geometry meshes, while the morph holds one
// geometry per key frame. The flag, pennant and pond add a table of position offsets and normals,
// one row per sampled frame and one entry per vertex, computed from the rest geometry stored in
// the same mesh.
const double kPi = 3.14159265358979323846;

// Takes the geometry by value and moves it on, so a caller can hand over a temporary or std::move
// a local without copying its vertices.
DwMesh single(DwGeom g) {
    DwMesh m;
    m.mode = 0;
    m.geoms.push_back(std::move(g));
    return m;
}

// Scales in place, so a second call on the same geometry multiplies with the first.
void scale_uv(DwGeom* g, double su, double sv) {
    for (DwVertex& v : g->vertices) v.uv[0] = (float)(v.uv[0] * su), v.uv[1] = (float)(v.uv[1] * sv);
}

// Shapes of the morph, as radius functions of a unit direction.
ScV3 morph_point(int shape, ScV3 d) {
    double r = 0.8;
    // d has to be a unit vector, since the radius is applied straight to it. phi is the angle
    // around Z and el the elevation above the XY plane.
    double phi = sc_atan2(d.y, d.x), el = sc_atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
    switch (shape) {
        case 1: {  // star: spikes along a lattice of directions
            double s = sc_sin(phi * 5.0) * sc_cos(el * 4.0);
            // The fourth power is never negative and stays near zero except close to the peaks, so
            // spikes only point outwards, from 0.7 up to at most 1.015.
            r = 0.7 * (1.0 + 0.45 * s * s * s * s);
            break;
        }
        case 2: {  // rounded cube
            double q = d.x * d.x * d.x * d.x + d.y * d.y * d.y * d.y + d.z * d.z * d.z * d.z;
            // The fourth root of q turns the sphere into a cube with soft edges: along an axis q
            // is 1 and r is 0.72, along a diagonal q is 1/3 and r is about 0.95.
            r = 0.72 / std::sqrt(std::sqrt(q));
            break;
        }
        case 3:  // flower: ridges around the vertical axis
            // Eight ridges vary the radius by 14 percent, and the last factor flattens the shape
            // by 10 percent at the poles.
            r = 0.78 * (1.0 + 0.14 * sc_sin(phi * 8.0)) * (1.0 - 0.1 * d.z * d.z);
            break;
        default: break;
    }
    return sc_scale(d, r);
}

DwMesh morph() {
    DwMesh m;
    m.mode = 1;
    // Frame of each key (on bar lines, the first on a beat) and its shape; -1 is empty.
    static const int frames[] = {0, 15, 75, 135, 195, 255, 315, 375, 435};
    // Runs in step with the frames above; the loop's count of nine must match the length of both
    // tables.
    static const int shapes[] = {-1, 0, 1, 2, 3, 1, 0, 2, 0};
    // Every visible key starts as a copy of this sphere, so vertex count, order and triangles
    // agree between keys, which blending vertex by vertex depends on.
    DwGeom base = sc_geom_sphere(1.0, 64, 32);
    for (int k = 0; k < 9; k++) {
        DwGeom g;
        g.frame = (uint32_t)frames[k];
        g.flags[0] = 1;  // keep the vertices: neighbouring keys blend
        g.vtx.codec = DW_CODEC_RAW;  // the empty key: nothing to compress
        g.idx.codec = DW_CODEC_RAW;
        if (shapes[k] >= 0) {
            g = base;
            // Copying the base replaced the whole geometry, so the frame and the flag set above
            // have to be set again.
            g.frame = (uint32_t)frames[k];
            g.flags[0] = 1;
            for (DwVertex& v : g.vertices) {
                ScV3 p = morph_point(shapes[k], sc_normalize(sc_v3(v.pos[0], v.pos[1], v.pos[2])));
                v.pos[0] = (float)p.x, v.pos[1] = (float)p.y, v.pos[2] = (float)p.z;
            }
            // The copied normals still describe the sphere, so they are rebuilt from the displaced
            // triangles.
            sc_geom_smooth_normals(&g);
        }
        m.geoms.push_back(std::move(g));
    }
    return m;
}

DwMesh dancer() {
    DwMesh m;
    m.mode = 0;
    DwGeom body = sc_geom_rounded_box(sc_v3(0.2, 0.13, 0.42), 0.12, 6);
    sc_geom_transform(&body, 1.0, sc_v3(0, 0, 0.62));
    DwGeom legs = sc_geom_rounded_box(sc_v3(0.16, 0.1, 0.22), 0.08, 4);
    sc_geom_transform(&legs, 1.0, sc_v3(0, 0, 0.22));
    // Legs and torso become one geometry, while the head stays a second one, giving the mesh two
    // submeshes. The append has to come before body is moved away.
    sc_geom_append(&body, legs);
    DwGeom head = sc_geom_sphere(0.15, 16, 10);
    sc_geom_transform(&head, 1.0, sc_v3(0, 0, 1.22));
    m.geoms.push_back(std::move(body));
    m.geoms.push_back(std::move(head));
    return m;
}

// A cloth grid hanging from its left edge (x = 0), in the XZ plane.
DwGeom cloth(double w, double h, int nx, int nz) {
    DwGeom g = sc_geom_grid(w, h, nx, nz);
    for (DwVertex& v : g.vertices) {
        // The centred grid runs from -w/2 to w/2, so the shift puts the hanging edge at x = 0. The
        // grid's y then becomes the height z.
        double x = v.pos[0] + w * 0.5, y = v.pos[1];
        v.pos[0] = (float)x, v.pos[1] = 0.0f, v.pos[2] = (float)y;
        v.normal[0] = 0, v.normal[1] = -1, v.normal[2] = 0;
    }
    return g;
}

// Fills the VAT of a cloth: a travelling wave, stronger towards the free end.
void cloth_wave(DwMesh* m, int first, int rows, int step, double amp, double speed, double waves) {
    // The cloth must already be the mesh's first geometry, because both the size of the table and
    // the motion are taken from it.
    const DwGeom& g = m->geoms[0];
    size_t V = g.vertices.size();
    m->vat.frame_start = (uint32_t)first;
    m->vat.frame_count = rows;
    m->vat.positions.resize(V * rows * 3);
    m->vat.normals.resize(V * rows * 3);
    double wmax = 0;
    // The largest x is the cloth's width, since the hanging edge is at zero.
    for (const DwVertex& v : g.vertices) wmax = v.pos[0] > wmax ? v.pos[0] : wmax;
    for (int r = 0; r < rows; r++) {
        // Each row stands for frame first + r * step, turned into seconds at 30 frames per second.
        double t = (double)(first + r * step) / 30.0;
        for (size_t i = 0; i < V; i++) {
            double x = g.vertices[i].pos[0], z = g.vertices[i].pos[2];
            // k grows from 0 at the hanging edge to 1 at the free end. Sway and droop are both
            // multiplied by it, so the hanging edge never moves.
            double k = x / wmax;
            // Time is subtracted, so crests travel from the hanging edge towards the free end; the
            // z term slants them.
            double ph = waves * 2 * kPi * k - speed * t + z * 0.8;
            double y = amp * k * sc_sin(ph) + amp * 0.3 * k * sc_sin(ph * 2.3 + 1.0);
            // The slope of y along x, by the product rule, as both k and the phase depend on x.
            // Any change to the wave formula has to be repeated here and in dy_dz, or the shading
            // no longer fits the motion.
            double dy_dx = amp * (sc_sin(ph) / wmax + k * sc_cos(ph) * waves * 2 * kPi / wmax) +
                           amp * 0.3 * (sc_sin(ph * 2.3 + 1.0) / wmax + k * sc_cos(ph * 2.3 + 1.0) * 2.3 * waves * 2 * kPi / wmax);
            double dy_dz = amp * k * sc_cos(ph) * 0.8 + amp * 0.3 * k * sc_cos(ph * 2.3 + 1.0) * 2.3 * 0.8;
            // The cloth droops a little as it swings out.
            double zz = z - 0.05 * k * k * (1.0 + sc_sin(ph * 0.5));
            // The player adds the position texture to the rest position.
            float* p = &m->vat.positions[((size_t)r * V + i) * 3];
            p[0] = 0.0f, p[1] = (float)y, p[2] = (float)(zz - z);
            // For a surface y(x, z) this vector is perpendicular to both slopes, and its -1 keeps
            // it on the side of the rest normal, -Y.
            ScV3 n = sc_normalize(sc_v3(dy_dx, -1.0, dy_dz));
            float* q = &m->vat.normals[((size_t)r * V + i) * 3];
            q[0] = (float)n.x, q[1] = (float)n.y, q[2] = (float)n.z;
        }
    }
}

DwMesh pond() {
    DwMesh m;
    m.mode = 2;
    DwGeom g = sc_geom_grid(8.0, 8.0, 48, 48);
    size_t V = g.vertices.size();
    int rows = SC_POND_ROWS;
    m.vat.frame_start = 0;
    m.vat.frame_count = rows;
    m.vat.positions.resize(V * rows * 3);
    m.vat.normals.resize(V * rows * 3);
    // Drops fall on the beat (every 15 frames) at a few places; rings spread.
    static const double drops[4][2] = {{-1.5, 1.0}, {1.8, -0.6}, {0.3, 2.2}, {-0.8, -1.9}};
    for (int r = 0; r < rows; r++) {
        // Rows are SC_POND_STEP frames apart, so f is the real frame number used to age the drops.
        double f = (double)(r * SC_POND_STEP);
        for (size_t i = 0; i < V; i++) {
            double x = g.vertices[i].pos[0], y = g.vertices[i].pos[1];
            double h = 0, gx = 0, gy = 0;
            for (int dn = 0; dn < 64; dn++) {
                // The first drop falls at frame -45, so rings are already spreading at frame 0.
                // The last of the 64 falls at frame 900.
                double t0 = dn * 15.0 - 45.0;
                double age = (f - t0) / 30.0;
                // Drops that have not fallen yet, or fell more than three seconds ago, add
                // nothing.
                if (age < 0 || age > 3.0) continue;
                const double* c = drops[dn % 4];
                // The tiny addition keeps d above zero for the divisions by d below, at a vertex
                // right under a drop.
                double dx = x - c[0], dy = y - c[1], d = std::sqrt(dx * dx + dy * dy) + 1e-6;
                double front = age * 1.6;
                // The ripple is strongest at the ring's front, which moves 1.6 units per second,
                // and fades with both age and distance.
                double env = sc_exp(-(d - front) * (d - front) * 3.0) * sc_exp(-age * 1.2) / (1.0 + d);
                double w = sc_sin((d - front) * 9.0);
                double a = 0.06 * env;
                h += a * w;
                // Only the sine is differentiated; the slope of the envelope is left out, so the
                // normals are a close approximation.
                double dh = a * sc_cos((d - front) * 9.0) * 9.0;  // main slope term
                gx += dh * dx / d, gy += dh * dy / d;
            }
            // An offset from the flat rest grid.
            float* p = &m.vat.positions[((size_t)r * V + i) * 3];
            p[0] = 0.0f, p[1] = 0.0f, p[2] = (float)h;
            // For a surface z = h(x, y) the upward normal is the negated slopes with 1 for z.
            ScV3 n = sc_normalize(sc_v3(-gx, -gy, 1.0));
            float* q = &m.vat.normals[((size_t)r * V + i) * 3];
            q[0] = (float)n.x, q[1] = (float)n.y, q[2] = (float)n.z;
        }
    }
    m.vat.vat_mode = -1;  // quantised bytes, meshoptimizer-coded
    // Must equal the spacing used for f above, since the rows were sampled that many frames apart.
    m.vat.vat_param = SC_POND_STEP;
    m.vat.encoding = 1;
    // g can be moved only now, because the loops above read the rest positions from it.
    m.geoms.push_back(std::move(g));
    return m;
}

}  // namespace

double sc_terrain_height(double x, double y) {
    // Noise between 0 and 1 is centred and scaled, giving hills between -4.5 and 4.5.
    double hills = (sc_fbm2(x / 30.0 + 10.0, y / 30.0 + 10.0, 5, 0, 17) - 0.5) * 9.0;
    // A smooth trough up to 5 deep along the line x = 0.2 y, fading out sideways.
    double valley = -5.0 * sc_exp(-(x - 0.2 * y) * (x - 0.2 * y) / (2.0 * 14.0 * 14.0));
    double r = std::sqrt(x * x + y * y);
    // The ground rises beyond 40 units from the centre, starting without a kink: at 60 units the
    // rim adds 20 * 20 * 0.012 = 4.8.
    double rim = r > 40.0 ? (r - 40.0) * (r - 40.0) * 0.012 : 0.0;
    return hills + valley + rim;
}

void sc_make_meshes(std::vector<DwMesh>* out) {
    out->clear();
    // All slots exist before the assignments, so the meshes can be filled in any order and each
    // index matches its SC_MESH_ constant.
    out->resize(SC_MESH_COUNT);
    std::vector<DwMesh>& m = *out;
    m[SC_MESH_TERRAIN] = single(sc_geom_terrain(120.0, 112, sc_terrain_height));
    m[SC_MESH_ROCK_A] = single(sc_geom_rock(1.0, 101));
    m[SC_MESH_ROCK_B] = single(sc_geom_rock(1.0, 202));
    m[SC_MESH_ROCK_C] = single(sc_geom_rock(1.0, 303));
    m[SC_MESH_MONOLITH] = single(sc_geom_rounded_box(sc_v3(1.2, 0.45, 4.0), 0.15, 8));
    DwGeom floor = sc_geom_rounded_box(sc_v3(7.0, 7.0, 0.25), 0.08, 6);
    scale_uv(&floor, 2.0, 2.0);
    m[SC_MESH_FLOOR] = single(std::move(floor));
    m[SC_MESH_SPHERE] = single(sc_geom_sphere(1.0, 64, 32));
    m[SC_MESH_TORUS] = single(sc_geom_torus(1.0, 0.18, 96, 24));
    m[SC_MESH_PEDESTAL] = single(sc_geom_rounded_box(sc_v3(0.5, 0.5, 0.5), 0.06, 6));
    m[SC_MESH_MORPH] = morph();
    m[SC_MESH_DANCER] = dancer();
    m[SC_MESH_PLAZA] = single(sc_geom_grid(44.0, 44.0, 32, 32));
    DwGeom field = sc_geom_grid(800.0, 800.0, 40, 40);
    scale_uv(&field, 100.0, 100.0);
    m[SC_MESH_FIELD] = single(std::move(field));
    m[SC_MESH_PILLAR] = single(sc_geom_rounded_box(sc_v3(0.6, 0.6, 3.0), 0.1, 6));

    DwMesh flag;
    flag.mode = 2;
    flag.geoms.push_back(cloth(2.6, 1.6, 30, 18));
    // Needs the cloth pushed just before. With a step of 1 the table has a row for every frame
    // from SC_FLAG_FIRST on.
    cloth_wave(&flag, SC_FLAG_FIRST, SC_FLAG_ROWS, 1, 0.22, 7.0, 1.3);
    flag.vat.vat_mode = 30;  // a keyframe row every second, deltas between
    flag.vat.vat_param = 0;
    flag.vat.key_bits = 12;
    flag.vat.delta_bits = 7;
    m[SC_MESH_FLAG] = std::move(flag);

    DwMesh pennant;
    pennant.mode = 2;
    pennant.geoms.push_back(cloth(1.6, 0.5, 16, 6));
    // Smaller and faster than the flag: about half the swing, a higher wave speed and more waves
    // along a shorter cloth.
    cloth_wave(&pennant, SC_FLAG_FIRST, SC_FLAG_ROWS, 1, 0.12, 9.0, 1.6);
    pennant.vat.vat_mode = 20;
    pennant.vat.vat_param = 1;  // second-order: deltas of the per-frame change
    pennant.vat.key_bits = 16;
    pennant.vat.delta_bits = 10;
    m[SC_MESH_PENNANT] = std::move(pennant);

    m[SC_MESH_POND] = pond();
    m[SC_MESH_POLE] = single(sc_geom_rounded_box(sc_v3(0.05, 0.05, 2.2), 0.03, 3));
    m[SC_MESH_BEAD] = single(sc_geom_sphere(1.0, 20, 12));
    m[SC_MESH_HALO] = single(sc_geom_torus(1.0, 0.06, 128, 12));
    DwGeom card = sc_geom_grid(1.0, 1.0, 1, 1);
    card.vtx.codec = DW_CODEC_RAW;
    card.idx.codec = DW_CODEC_RAW;
    m[SC_MESH_DECAL] = single(std::move(card));
}

// Shortcuts for building small demos: a default object, keys, a cube.
#include "demowriter/demo_writer.h"

#include <cmath>

// Builds small demo parts by starting from the model's default values and changing only what the
// caller asks for. The mesh helpers stack: a cube geometry is made face by face, and a cube mesh
// collects one or more of them. The key helpers fill unquantised values, either directly or by
// splitting a matrix into translation, rotation and scale. Results are returned by value, except
// for a new scene, which lives inside the demo.
DwScene& dw_add_scene(DwDemo* demo, const char* name) {
    demo->scenes.emplace_back();
    demo->scenes.back().name = name ? name : "";
    // The reference points into the scenes vector, so adding another scene may invalidate it;
    // finish with one scene before adding the next.
    return demo->scenes.back();
}

DwObject dw_object(uint32_t mesh, int draws) {
    DwObject o;
    o.mesh = mesh;
    // Each material is one draw, so a count of zero or less gives an object that draws nothing.
    o.materials.resize(draws > 0 ? (size_t)draws : 0);
    return o;
}

DwTrsKey dw_key(int32_t frame, float tx, float ty, float tz, const float rot[4], const float s[3]) {
    DwTrsKey k;
    k.frame = frame;
    k.t[0] = tx, k.t[1] = ty, k.t[2] = tz;
    // A null rotation or scale leaves the key's defaults, the identity quaternion and a scale of
    // 1.
    if (rot)
        for (int i = 0; i < 4; i++) k.rot[i] = rot[i];
    if (s)
        for (int i = 0; i < 3; i++) k.s[i] = s[i];
    return k;
}

DwTrsKey dw_key_from_matrix(int32_t frame, const float m[16]) {
    DwTrsKey k;
    k.frame = frame;
    float r[3][3];  // r[row][col]
    for (int c = 0; c < 3; c++) {
        k.t[c] = m[12 + c];
        // With translation x rotation x scale, each column is a rotation axis times its scale, so
        // the column's length is the size of that scale.
        k.s[c] = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
    }
    float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                m[8] * (m[1] * m[6] - m[2] * m[5]);
    // A quaternion cannot hold a reflection, so the sign goes into the x scale before the columns
    // are divided. For diag(-1, 1, 1) the scale becomes (-1, 1, 1) and the rotation left over is
    // the identity.
    if (det < 0.0f) k.s[0] = -k.s[0];
    // A column of zero scale has no direction to recover; it takes the identity's column, which
    // avoids a division by zero.
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) r[row][c] = k.s[c] != 0.0f ? m[4 * c + row] / k.s[c] : (row == c);
    float x, y, z, w, tr = r[0][0] + r[1][1] + r[2][2];
    // Each branch solves first for a component that is well away from zero, and q is four times
    // it, so the divisions stay accurate. The identity has trace 3, q = 4 and w = 1; a half turn
    // about z has trace -1 and reaches the last branch with z = 1 and w = 0.
    if (tr > 0.0f) {
        float q = std::sqrt(tr + 1.0f) * 2.0f;
        w = 0.25f * q, x = (r[2][1] - r[1][2]) / q, y = (r[0][2] - r[2][0]) / q, z = (r[1][0] - r[0][1]) / q;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        float q = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
        w = (r[2][1] - r[1][2]) / q, x = 0.25f * q, y = (r[0][1] + r[1][0]) / q, z = (r[0][2] + r[2][0]) / q;
    } else if (r[1][1] > r[2][2]) {
        float q = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
        w = (r[0][2] - r[2][0]) / q, x = (r[0][1] + r[1][0]) / q, y = 0.25f * q, z = (r[1][2] + r[2][1]) / q;
    } else {
        float q = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
        w = (r[1][0] - r[0][1]) / q, x = (r[0][2] + r[2][0]) / q, y = (r[1][2] + r[2][1]) / q, z = 0.25f * q;
    }
    k.rot[0] = x, k.rot[1] = y, k.rot[2] = z, k.rot[3] = w;
    return k;
}

DwGeom dw_geom_cube(float h) {
    // Six faces, four vertices each, so every face has its own normal,
    // tangent and texture coordinates.
    static const float faces[6][3][3] = {
        // normal, tangent, bitangent
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    DwGeom g;
    for (int f = 0; f < 6; f++) {
        const float* n = faces[f][0];
        const float* t = faces[f][1];
        const float* bt = faces[f][2];
        uint32_t base = (uint32_t)g.vertices.size();
        for (int c = 0; c < 4; c++) {
            DwVertex v;
            for (int k = 0; k < 3; k++) {
                // The face centre is h * n, and the corner signs step along the tangent and
                // bitangent: the first corner of the +x face is h * (1, -1, -1). The edges are
                // therefore 2h long.
                v.pos[k] = h * (n[k] + corners[c][0] * t[k] + corners[c][1] * bt[k]);
                v.normal[k] = n[k];
                v.tangent[k] = t[k];
            }
            v.uv[0] = 0.5f * (corners[c][0] + 1.0f);
            v.uv[1] = 0.5f * (corners[c][1] + 1.0f);
            g.vertices.push_back(v);
        }
        // Tangent x bitangent equals the normal in each row of the table, so both triangles run
        // counter-clockwise seen from outside. The third face starts at vertex 8 and adds 8, 9,
        // 10, 8, 10, 11.
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
    }
    return g;
}

DwGeom dw_geom_triangle(void) {
    DwGeom g;
    // The other values come from the vertex defaults: corner 0 stays at the origin and the normals
    // point along +z, the side from which the corners run counter-clockwise.
    g.vertices.resize(3);
    g.vertices[1].pos[0] = 1.0f;
    g.vertices[1].uv[0] = 1.0f;
    g.vertices[2].pos[1] = 1.0f;
    g.vertices[2].uv[1] = 1.0f;
    g.indices = {0, 1, 2};
    return g;
}

DwMesh dw_mesh_cube(int submeshes) {
    DwMesh m;
    m.mode = 0;
    // A count below 1 still gives one cube. Further cubes are identical and lie in the same place.
    for (int i = 0; i < (submeshes > 0 ? submeshes : 1); i++) m.geoms.push_back(dw_geom_cube());
    return m;
}

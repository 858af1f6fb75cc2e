// Shortcuts for building small demos: a default object, keys, a cube.
#include "demowriter/demo_writer.h"

DwScene& dw_add_scene(DwDemo* demo, const char* name) {
    demo->scenes.emplace_back();
    demo->scenes.back().name = name ? name : "";
    return demo->scenes.back();
}

DwObject dw_object(uint32_t mesh, int draws) {
    DwObject o;
    o.mesh = mesh;
    o.materials.resize(draws > 0 ? (size_t)draws : 0);
    return o;
}

DwTrsKey dw_key(int32_t frame, float tx, float ty, float tz, const float rot[4], const float s[3]) {
    DwTrsKey k;
    k.frame = frame;
    k.t[0] = tx, k.t[1] = ty, k.t[2] = tz;
    if (rot)
        for (int i = 0; i < 4; i++) k.rot[i] = rot[i];
    if (s)
        for (int i = 0; i < 3; i++) k.s[i] = s[i];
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
                v.pos[k] = h * (n[k] + corners[c][0] * t[k] + corners[c][1] * bt[k]);
                v.normal[k] = n[k];
                v.tangent[k] = t[k];
            }
            v.uv[0] = 0.5f * (corners[c][0] + 1.0f);
            v.uv[1] = 0.5f * (corners[c][1] + 1.0f);
            g.vertices.push_back(v);
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
    }
    return g;
}

DwGeom dw_geom_triangle(void) {
    DwGeom g;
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
    for (int i = 0; i < (submeshes > 0 ? submeshes : 1); i++) m.geoms.push_back(dw_geom_cube());
    return m;
}

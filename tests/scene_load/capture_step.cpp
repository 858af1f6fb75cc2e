/*
 * Fakes the GL upload step by copying what it is given into one global log. Uploads draw names
 * from a shared counter and mark them live, and releases look them up in the same log. Installing
 * clears the log before the table is handed over, and uninstalling leaves it readable.
 */
#include "capture_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

CaptureLog g_log;
// Not reset on install, so a name left from an earlier log is unknown to the new one and counts as
// a bad release.
GLuint g_next = 1;

GLuint make_name(void) {
    const GLuint n = g_next++;
    g_log.live[n] = 1;
    return n;
}

void release(GLuint n) {
    // Zero means no object, as in GL, so unused name fields can be released freely.
    if (n == 0) return;
    auto it = g_log.live.find(n);
    if (it == g_log.live.end() || it->second != 1) {
        ++g_log.bad_releases;
        return;
    }
    // The entry stays in the map at 0, which makes a second release of the name fail the check
    // above.
    it->second = 0;
    g_log.released.push_back(n);
}

void geometry(GeomKey* key, const float* v, int32_t vc, const uint32_t* idx, int32_t ic, int32_t stride) {
    CapturedGeometry g;
    g.vertices.assign(v, v + static_cast<size_t>(vc) * stride);
    g.indices.assign(idx, idx + ic);
    g.stride_floats = stride;
    key->vao = make_name();
    key->vbo = make_name();
    key->ebo = make_name();
    key->index_count = ic;
    g.vao = key->vao;
    g_log.geometries.push_back(std::move(g));
}

GLuint vat_texture(const float* texels, int32_t w, int32_t h) {
    CapturedVat t;
    t.texels.assign(texels, texels + static_cast<size_t>(w) * h * 4);
    t.width = w;
    t.height = h;
    t.name = make_name();
    g_log.vats.push_back(std::move(t));
    return g_log.vats.back().name;
}

void free_mesh_gl(SharedMesh* m) {
    for (int32_t i = 0; i < m->key_count; ++i) {
        release(m->keys[i].vao);
        release(m->keys[i].vbo);
        release(m->keys[i].ebo);
    }
    release(m->vat_pos_tex);
    release(m->vat_nrm_tex);
}

void free_scene_mesh_gl(SceneMesh*) {}

GLuint vat_begin(int32_t w, int32_t h) {
    CapturedVat t;
    t.texels.assign(static_cast<size_t>(w) * h * 4, std::nanf(""));
    t.width = w;
    t.height = h;
    t.name = make_name();
    g_log.vats.push_back(std::move(t));
    return g_log.vats.back().name;
}

void vat_rows(GLuint name, int32_t w, int32_t first, int32_t count, const float* texels) {
    for (CapturedVat& t : g_log.vats) {
        if (t.name != name) continue;
        const size_t row = static_cast<size_t>(w) * 4;
        // A failed ASSERT returns from this function, so a band that does not fit is reported and
        // never copied.
        ASSERT_EQ(w, t.width);
        ASSERT_LE(first + count, t.height);
        // Offsets count floats: with w = 2 a row is 8 floats, so first = 3 starts at float 24.
        std::copy(texels, texels + row * count, t.texels.begin() + static_cast<ptrdiff_t>(row * first));
        ++t.bands;
        return;
    }
    ADD_FAILURE() << "rows for a VAT texture that was never begun: " << name;
}

const DemoUploadStep k_step = {geometry, vat_texture, free_mesh_gl, free_scene_mesh_gl, release,
                               nullptr,  nullptr,     nullptr,      nullptr};
// Differs from k_step only in the last two entries, which accept a texture in bands.
const DemoUploadStep k_banded_step = {geometry,          vat_texture, free_mesh_gl, free_scene_mesh_gl, release,
                                      nullptr,           nullptr,     vat_begin,    vat_rows};

}  // namespace

CaptureLog* capture_step_install(bool banded) {
    g_log = CaptureLog{};
    demo_set_upload_step(banded ? &k_banded_step : &k_step);
    return &g_log;
}

void capture_step_uninstall(void) { demo_set_upload_step(nullptr); }

/*
 * Opens one hidden-output GL window for the whole test binary and gives the tests buffer readback
 * and small in-memory demos. A demo is made and bound to the API first, then its draws receive a
 * matrix key and geometry keys, and free_test_demo takes everything apart again. The draws' arrays
 * come from malloc or calloc, as they are released with free(). The readback helpers leave the
 * buffer bound to the target they used.
 */
#include "geom_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "nivra_api/nivra_api.h"
#include "support/gl_context.h"
#include "scene_mesh/geometry_upload.h"
#include "window/window.h"

namespace {

class GlEnvironment : public testing::Environment {
   public:
    void SetUp() override {
        testing::internal::CaptureStdout();  // the window's version lines
        const bool ok = test_retry_display([] { return window_init(64, 64, "nivra geometry test", false, 0); });
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << "no GL context (DISPLAY set? Xvfb running?)";
    }
    void TearDown() override { window_shutdown(); }
};

// Registered during static initialisation, before the tests run; gtest takes ownership of the
// object and deletes it.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new GlEnvironment);

}  // namespace

std::vector<float> read_buffer_floats(GLenum target, GLuint buffer, size_t float_count) {
    std::vector<float> out(float_count);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(float_count * 4), out.data());
    return out;
}

std::vector<uint32_t> read_buffer_u32(GLenum target, GLuint buffer, size_t count) {
    std::vector<uint32_t> out(count);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(count * 4), out.data());
    return out;
}

GLint64 buffer_size(GLuint buffer) {
    GLint64 size = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
}

Demo* make_test_demo(int mesh_count) {
    Demo* demo = demo_alloc();
    demo->scene_count = 1;
    Scene& scene = demo->scenes[0];
    scene.mesh_count = mesh_count;
    scene.frame_start = 1;
    scene.frame_end = 100;
    nivra_api_set_demo(demo);
    return demo;
}

void free_test_demo(Demo* demo) {
    if (!demo) return;
    for (int s = 0; s < demo->scene_count; ++s) {
        Scene& scene = demo->scenes[s];
        for (int i = 0; i < scene.mesh_count; ++i) {
            SceneMesh& m = scene.meshes[i];
            // Runs while geom_keys is still allocated; the arrays follow.
            mesh_free_gl(&m);
            free(m.geom_keys);
            free(m.keys);
            free(m.vis_bits);
        }
    }
    // Unbinds before freeing, so the API never holds a dangling demo.
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

void give_translation(SceneMesh* mesh, float x) {
    free(mesh->keys);
    mesh->keys = static_cast<MatrixKey*>(calloc(1, sizeof(MatrixKey)));
    mesh->key_count = 1;
    // Column-major: the diagonal makes an identity, and m[12] is the x translation.
    float* m = mesh->keys[0].m;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = x;
}

void bind_keys(SceneMesh* mesh, const GeomKey* keys, int count) {
    free(mesh->geom_keys);
    mesh->geom_keys = static_cast<GeomKey*>(malloc(sizeof(GeomKey) * count));
    memcpy(mesh->geom_keys, keys, sizeof(GeomKey) * count);
    mesh->geom_key_count = count;
    // Marks the GL objects as belonging to someone else; only the copied array is the draw's own.
    mesh->geom_borrowed = 1;
}

/*
 * Collects the geometry, texture, environment and VAT upload functions in one constant table,
 * through which a demo load reaches the GPU.
 */
#include "scene_mesh/gpu_upload_step.h"

#include <GL/glew.h>

#include "scene_env/env_pool_step.h"
#include "scene_mesh/geometry_upload.h"
#include "scene_texture/texture_pool.h"
#include "scene_vat/vat_upload.h"

namespace {

// Returns the name by value, where vat_upload_rgba32f writes it through a pointer.
GLuint step_vat_texture(const float* texels, int32_t width, int32_t height) {
    GLuint name = 0;
    vat_upload_rgba32f(&name, width, height, texels);
    return name;
}

void step_delete_texture(GLuint name) {
    if (name) glDeleteTextures(1, &name);
}

// Initialised by position: the entries must keep the field order of DemoUploadStep.
const DemoUploadStep g_step = {
    mesh_upload_geometry_key, step_vat_texture,    mesh_free_shared_gl, mesh_free_gl,           step_delete_texture,
    scene_texture_pool,       scene_env_pool_step, vat_texture_create,  vat_texture_store_rows,
};

}  // namespace

const DemoUploadStep* scene_gpu_upload_step(void) { return &g_step; }

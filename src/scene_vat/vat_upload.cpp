#include "scene_vat/vat_upload.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/job_run.h"
#include "platform/platform_memory.h"

namespace {

// A software rasteriser (Mesa's llvmpipe) keeps a texture in process memory
// that it allocates with malloc and zeroes when the texture is created. For a
// vertex animation of a gigabyte those are fresh pages taken one fault at a
// time, which under a virtual machine costs seconds. Here the heap is grown
// by the texture's size first and its pages populated in one call; the
// texture's allocation is then carved from that memory. On a GPU nothing of
// this happens (texture memory is the driver's).
bool software_rasteriser(void) {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return r && (strstr(r, "llvmpipe") || strstr(r, "softpipe"));
}

enum : size_t { HEAP_SLACK = 2u << 20 };

// Populating is the kernel zeroing every page: the range is cut in two
// halves populated side by side.
struct PopulateJob {
    uintptr_t begin, end;
};

void populate_half(void* ctx, uint32_t i) {
    const PopulateJob* job = static_cast<const PopulateJob*>(ctx);
    const uintptr_t page = platform_page_size();
    const uintptr_t mid = job->begin + (job->end - job->begin) / 2 / page * page;
    const uintptr_t a = i == 0 ? job->begin : mid, b = i == 0 ? mid : job->end;
    if (b > a) platform_populate_pages(reinterpret_cast<void*>(a), b - a);
}

// Returns true when the heap was prepared; heap_release must follow the
// texture's creation.
bool heap_prepare(size_t bytes) {
    if (!platform_heap_tunable() || !platform_can_populate()) return false;
    if (bytes < HEAP_SLACK || !software_rasteriser()) return false;
    // Large allocations come from the heap, and freed memory at its top stays.
    platform_heap_hold_large(true);
    const size_t n = bytes + HEAP_SLACK;
    void* p = malloc(n);
    if (p) {
        const uintptr_t page = platform_page_size();
        const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
        const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + n) / page * page;
        if (b > a) {
            platform_advise_huge_pages(reinterpret_cast<void*>(a), b - a);
            PopulateJob job = {a, b};
            job_run(2, 2, populate_half, &job);
        }
        free(p);
    }
    return true;
}

// Large allocations mapped on their own again.
void heap_release(void) { platform_heap_hold_large(false); }

void set_sampling(void) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

void vat_upload_rgba32f(GLuint* out_name, int32_t width, int32_t height, const float* texels) {
    if (!out_name) return;
    *out_name = 0;
    if (width < 0 || height < 0) return;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, texels);
    set_sampling();
    glBindTexture(GL_TEXTURE_2D, 0);
    *out_name = tex;
}

GLuint vat_texture_create(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const bool prepared = heap_prepare(static_cast<size_t>(width) * static_cast<size_t>(height) * 16);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    if (prepared) heap_release();
    set_sampling();
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

void vat_texture_store_rows(GLuint name, int32_t width, int32_t first_row, int32_t row_count, const float* texels) {
    if (!name || width <= 0 || first_row < 0 || row_count <= 0) return;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, width, row_count, GL_RGBA, GL_FLOAT, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

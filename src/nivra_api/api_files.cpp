// File reading (embedded table first, then the disk), the frame hash of the
// bound read framebuffer, and the host's parameter table.
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"
#include "base/params.h"
#include "nivra_api/nivra_api.h"
#include "platform/platform_file.h"
#include "scripting/scripting.h"

namespace {
// What a script may read in one piece: its length is an int.
const size_t READ_FILE_MAX_BYTES = size_t(1) << 30;
// Values a script may keep on the host (base/params.h says what each index
// means); nothing of the host reads them.
struct ParamValues {
    float v[PARAM_COUNT];
    ParamValues() {
        for (int i = 0; i < PARAM_COUNT; ++i) v[i] = static_cast<float>(PARAMS[i].value);
    }
};
ParamValues g_params;

char* copy_with_zero(const unsigned char* bytes, size_t len) {
    char* out = static_cast<char*>(malloc(len + 1));
    if (!out) return nullptr;
    if (len) memcpy(out, bytes, len);
    out[len] = '\0';
    return out;
}

// Scripts, shaders and the control files: regular files only, opened
// without blocking (a FIFO would stall the frame for ever).
char* read_disk(const char* path, size_t* len) {
    uint8_t* data = nullptr;
    size_t size = 0;
    if (file_in_read(path, READ_FILE_MAX_BYTES, &data, &size, nullptr) != FILE_IN_OK) return nullptr;
    *len = size;
    return reinterpret_cast<char*>(data);  // zero-terminated by the reader
}
}  // namespace

NIVRA_API char* nivra_read_file(const char* path, int* out_len) {
    if (!path) return nullptr;
    size_t len = 0;
    char* out = nullptr;
    const unsigned char* embedded = scripting_embedded_lookup(path, &len);
    if (embedded) {
        out = copy_with_zero(embedded, len);
    } else {
        out = read_disk(path, &len);
    }
    if (out && out_len) *out_len = static_cast<int>(len);
    return out;
}

NIVRA_API int nivra_file_on_disk(const char* path) {
    PlatformStat st;
    return path && platform_stat(path, &st, nullptr) && st.kind == PLATFORM_REGULAR ? 1 : 0;
}

char* nivra_api_read_file(const char* path, size_t max_bytes, const char** why) {
    static char too_large[64];
    if (!path) return nullptr;
    size_t len = 0;
    const unsigned char* embedded = scripting_embedded_lookup(path, &len);
    if (embedded) return copy_with_zero(embedded, len);
    uint8_t* data = nullptr;
    size_t size = 0;
    int error = 0;
    const FileInResult r = file_in_read(path, max_bytes, &data, &size, &error);
    if (r == FILE_IN_OK) return reinterpret_cast<char*>(data);
    if (why) {
        if (r == FILE_IN_NOT_REGULAR) {
            *why = "not a regular file (a directory, FIFO or device)";
        } else if (r == FILE_IN_TOO_LARGE) {
            snprintf(too_large, sizeof too_large, "larger than %zu bytes", max_bytes);
            *why = too_large;
        } else {
            *why = file_in_reason(r, error);
        }
    }
    return nullptr;
}

NIVRA_API void nivra_watch_file(const char* path) {
    size_t len = 0;
    if (path && !scripting_embedded_lookup(path, &len)) scripting_watch_file(path);
}

NIVRA_API void nivra_free(void* ptr) { free(ptr); }

NIVRA_API int nivra_write_file(const char* path, const char* data, int len) {
    if (!path || len < 0 || (len > 0 && !data)) return 0;
    return file_write_whole(path, data, static_cast<size_t>(len), 0666, nullptr) ? 1 : 0;
}

NIVRA_API unsigned nivra_read_frame_hash(void) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    if (w <= 0 || h <= 0) return 0;
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    // Zeroed: bytes the driver does not write (a viewport larger than the
    // framebuffer) hash as zeros, never as whatever the heap held.
    unsigned char* pixels = static_cast<unsigned char*>(calloc(size, 1));
    if (!pixels) return 0;
    GLint pack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);  // rows packed without padding
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= pixels[i];
        hash *= 16777619u;
    }
    free(pixels);
    return hash;
}

NIVRA_API void nivra_set_param(int idx, float value) {
    if (static_cast<unsigned>(idx) < PARAM_COUNT) g_params.v[idx] = value;
}

NIVRA_API float nivra_get_param(int idx) {
    return static_cast<unsigned>(idx) < PARAM_COUNT ? g_params.v[idx] : 0.0f;
}

NIVRA_API int nivra_param_info(int idx, const char** name, double* value, double* min, double* max) {
    if (static_cast<unsigned>(idx) >= PARAM_COUNT) return 0;
    const ParamInfo& p = PARAMS[idx];
    if (name) *name = p.name;
    if (value) *value = p.value;
    if (min) *min = p.min;
    if (max) *max = p.max;
    return 1;
}

NIVRA_API int nivra_param_pair(int idx, int* x, int* y) {
    if (static_cast<unsigned>(idx) >= PARAM_PAIR_COUNT) return 0;
    if (x) *x = PARAM_PAIRS[idx][0];
    if (y) *y = PARAM_PAIRS[idx][1];
    return 1;
}

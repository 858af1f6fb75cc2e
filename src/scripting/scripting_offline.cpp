// Offline passes run by the host after startup: frame-hash verification and
// the render benchmark; plus the one-call development start.
#include <GL/glew.h>

#include <cstdio>
#include <lua.hpp>

#include "base/demo.h"
#include "base/progress_line.h"
#include "nivra_api/api_frame_models.h"
#include "nivra_api/api_output.h"
#include "nivra_api/nivra_api.h"
#include "platform/platform_file.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"

namespace {

// The progress line is for a person at a terminal; in a pipe or a log file
// the report's own lines stand alone, as they always did.
bool progress_wanted(void) { return platform_stdout_is_terminal(); }

const char* const RULE = "================================================================";
const int VERIFY_W = 1280;
const int VERIFY_H = 720;
}  // namespace

void scripting_verify_frames(const Demo* demo) {
    if (!scripting_state()) {
        printf("[verify] No Lua state\n");
        return;
    }
    if (!demo) return;
    // An off-screen target of its own: the hashes are of pixels every frame
    // wrote, the same whatever the window's size.
    if (!nivra_api_output_begin(VERIFY_W, VERIFY_H)) {
        fprintf(stderr, "[verify] No %dx%d target\n", VERIFY_W, VERIFY_H);
        return;
    }
    const int n = demo->frame_end - demo->frame_start;
    printf("\n[verify] Rendering %d frames via Lua at %dx%d...\n", n, VERIFY_W, VERIFY_H);

    const float aspect = 16.0f / 9.0f;
    int static_count = 0;
    bool have_prev = false;
    unsigned prev_hash = 0;
    int c = 0;
    const bool show_progress = progress_wanted();
    ProgressLine progress;
    progress_begin(&progress, n);
    for (int i = demo->frame_start; i < demo->frame_end; ++i) {
        ++c;
        if (show_progress && c > 1) progress_update(&progress, c - 1);
        // Every frame starts on the target, whatever a failed frame left bound.
        glBindFramebuffer(GL_FRAMEBUFFER, nivra_api_output_fbo());
        glViewport(0, 0, VERIFY_W, VERIFY_H);
        char tag[40];
        snprintf(tag, sizeof tag, "[verify] frame %d", i);
        const ScriptingFrame drawn = scripting_render_frame(static_cast<float>(i), aspect, tag);
        if (drawn == SCRIPTING_FRAME_NO_ENTRY) {
            printf("[verify] No on_render\n");
            break;
        }
        if (drawn == SCRIPTING_FRAME_FAILED) continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, nivra_api_output_fbo());
        glViewport(0, 0, VERIFY_W, VERIFY_H);
        const unsigned hash = nivra_read_frame_hash();
        if ((c - 1) % 100 == 0 || i == demo->frame_end - 1) {
            printf("  [%d/%d] hash=%08x\r", c, n, hash);
            fflush(stdout);
        }
        if (have_prev && hash == prev_hash) ++static_count;
        prev_hash = hash;
        have_prev = true;
    }

    nivra_api_output_end();
    if (show_progress) {
        progress_update(&progress, c);
        progress_end(&progress);
    }
    int w = 0, h = 0;
    window_get_size(&w, &h);
    glViewport(0, 0, w, h);
    printf("\n[verify] %d frames rendered, %d static (identical to prev)\n\n", n, static_count);
}

namespace {

// One call of the script's bench_render(count, first): renders frames
// first .. first + count - 1 of the benchmark's sequence and returns the
// seconds; false after printing the error.
bool bench_chunk(lua_State* L, int count, int first, double* seconds) {
    lua_getglobal(L, "bench_render");
    lua_pushinteger(L, count);
    lua_pushinteger(L, first);
    // As in a frame the host renders: the meshes' models once per frame.
    nivra_api_frame_begin();
    const int status = lua_pcall(L, 2, 1, 0);
    nivra_api_frame_end();
    if (status != 0) {
        const char* msg = lua_tostring(L, -1);
        fprintf(stderr, "  error: %s\n", msg ? msg : "(non-string error)");
        lua_pop(L, 1);
        return false;
    }
    *seconds = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return true;
}

// At a terminal the frames are rendered in chunks that each take about a
// quarter of a second (one frame at first, doubling while they are quick),
// with the progress line between them; elsewhere in one call.
bool bench_frames(lua_State* L, int frames, double* seconds) {
    if (!progress_wanted()) return bench_chunk(L, frames, 0, seconds);
    ProgressLine progress;
    progress_begin(&progress, frames);
    double total = 0.0;
    int done = 0, chunk = 1;
    bool ok = true;
    while (ok && done < frames) {
        const int count = chunk < frames - done ? chunk : frames - done;
        double s = 0.0;
        ok = bench_chunk(L, count, done, &s);
        total += s;
        done += count;
        if (ok) progress_update(&progress, done);
        if (s < 0.25 && chunk < (1 << 20)) chunk *= 2;
    }
    progress_end(&progress);
    *seconds = total;
    return ok;
}

}  // namespace

double scripting_bench_render(int frames) {
    printf("\n%s\n  Render Benchmark (%d frames)\n%s\n", RULE, frames, RULE);
    double seconds = 0.0;
    lua_State* L = scripting_state();
    if (!L) {
        printf("  (no Lua state)\n");
    } else {
        lua_getglobal(L, "bench_render");
        const bool missing = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (missing) {
            printf("  (no bench_render() in main.lua)\n");
        } else if (bench_frames(L, frames, &seconds)) {
            printf("  %d frames in %.2f ms (%.1f fps)\n", frames, seconds * 1000.0, frames / seconds);
        }
    }
    printf("%s\n", RULE);
    return seconds;
}

bool scripting_init(Demo* demo, const char* dir) {
    if (!scripting_init_vm(dir)) return false;
    scripting_call_void("init_gl");
    nivra_api_set_demo(demo);
    scripting_call_void("on_demo_loaded");
    return true;
}

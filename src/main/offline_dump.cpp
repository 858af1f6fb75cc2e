// The frame dump: every frame of the demo rendered, read back and handed to
// the writer thread, which saves it as a numbered BMP file.
#include <GL/glew.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/demo.h"
#include "main/frame_writer.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "nivra_api/api_output.h"
#include "nivra_api/nivra_api.h"
#include "platform/platform_file.h"
#include "scripting/scripting.h"
#include "window/display_lost.h"
#include "window/window.h"

namespace {

// The frames rendered before the display went away are written out whole
// (none is left half written); the dump itself failed.
int dump_display_lost(void) {
    const FrameWriterStats stats = frame_writer_finish();
    fprintf(stderr, "Frame dump stopped: the display went away after %d files\n", stats.written);
    return 1;
}

}  // namespace

bool offline_dump_dir_ok(const char* dir) {
    PlatformStat st;
    int error = 0;
    const char* why = nullptr;
    if (!platform_stat(dir, &st, &error)) {
        why = strerror(error);
    } else if (st.kind != PLATFORM_DIRECTORY) {
        why = strerror(ENOTDIR);
    } else if ((error = platform_check_writable(dir, true)) != 0) {
        why = strerror(error);
    }
    if (why) fprintf(stderr, "Cannot dump frames to %s: %s\n", dir, why);
    return why == nullptr;
}

int offline_dump_frames(Demo* demo, const char* dir, const RunRange& range, size_t budget_bytes) {
    int w = 0, h = 0;
    window_get_size(&w, &h);
    const int start = static_cast<int>(range.first);
    const int n = range.frames;
    printf("Rendering %d frames to RAM...\n", n);

    bool ok = frame_writer_start(w, h, budget_bytes) && nivra_api_output_begin(w, h);
    window_on_display_lost(dump_display_lost);
    if (!ok) fprintf(stderr, "Cannot dump frames of %dx%d pixels\n", w, h);
    for (int j = 0; ok && j < n && !frame_writer_stopped(); ++j) {
        unsigned char* frame = frame_writer_acquire();
        if (!frame) {
            fprintf(stderr, "Out of memory for frame %d\n", start + j);
            ok = false;
            break;
        }
        offline_render_frame(static_cast<float>(start + j), w, h);
        offline_read_frame(w, h, frame);
        nivra_api_output_show(w, h);
        window_swap_buffers();  // the window shows the progress
        if (j % 30 == 0) printf("  Rendered %d/%d\n", j, n);
        // Longer than the writer keeps, so that a truncated name is seen as one.
        char path[FRAME_WRITER_PATH_CAP * 2];
        snprintf(path, sizeof path, "%s/%04d.bmp", dir, start + j);
        frame_writer_submit(frame, path);
    }

    nivra_api_output_end();
    window_on_display_lost(nullptr);
    if (ok && !frame_writer_stopped()) printf("Writing %d BMP files...\n", n);
    const FrameWriterStats stats = frame_writer_finish();
    if (stats.failed > 0) ok = false;
    if (ok) printf("Done.\n");
    return ok ? 0 : 1;
}

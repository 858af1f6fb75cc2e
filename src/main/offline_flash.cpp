// The photosensitivity check: every frame of the range rendered off screen
// at a reduced size, read back and handed to the flash analysis
// (base/flash_rules.h); the failing spans printed and written as JSON.
#include <GL/glew.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/demo.h"
#include "base/file_io.h"
#include "base/flash_rules.h"
#include "base/progress_line.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "nivra_api/api_output.h"
#include "platform/platform_file.h"
#include "scripting/scripting.h"
#include "window/window.h"

namespace {

// A rate of zero or less counts as 24, so the division is always defined: frame 48 at rate 0 gives
// 2 seconds.
double seconds_of(double frame, float fps) { return frame / (fps > 0.0f ? fps : 24.0f); }

// Span frames count from the start of the checked range, so its first frame is added back. With a
// range starting at 100 and 24 fps, span 12-36 prints as frames 112-136, 4.67-5.67 s. The area is
// a fraction, rounded to a whole percent: 0.256 shows as 26.
void print_span(const FlashSpan& s, double first, float fps) {
    const double a = first + s.first_frame, b = first + s.last_frame;
    printf("[flash] %.2f-%.2f s, frames %g-%g: %s flash, %d per second over %d%% of the screen\n",
           seconds_of(a, fps), seconds_of(b, fps), a, b, flash_kind_name(s.kind), s.flashes_per_second,
           static_cast<int>(s.area * 100.0f + 0.5f));
}

// Built piece by piece through one fixed buffer; snprintf cuts whatever does not fit, so a longer
// header or span format needs a larger buffer to stay valid JSON. The spans array holds span_count
// entries, which can be fewer than spans_failed.
std::string report_json(const FlashReport& r, const RunRange& range, float fps, int w, int h) {
    std::string out;
    char line[256];
    snprintf(line, sizeof line,
             "{\n  \"fps\": %g,\n  \"first_frame\": %g,\n  \"frames\": %d,\n  \"size\": [%d, %d],\n"
             "  \"passed\": %s,\n  \"spans_failed\": %d,\n  \"most_per_second\": {\"general\": %d, \"red\": %d},\n"
             "  \"spans\": [",
             static_cast<double>(fps), range.first, r.frames, w, h, r.spans_failed == 0 ? "true" : "false",
             r.spans_failed, r.most_per_second[FLASH_GENERAL], r.most_per_second[FLASH_RED]);
    out += line;
    for (int i = 0; i < r.span_count; ++i) {
        const FlashSpan& s = r.spans[i];
        const double a = range.first + s.first_frame, b = range.first + s.last_frame;
        snprintf(line, sizeof line,
                 "%s\n    {\"kind\": \"%s\", \"first_frame\": %g, \"last_frame\": %g, \"start_s\": %.3f, "
                 "\"end_s\": %.3f, \"flashes_per_second\": %d, \"area\": %.3f}",
                 i ? "," : "", flash_kind_name(s.kind), a, b, seconds_of(a, fps), seconds_of(b, fps),
                 s.flashes_per_second, static_cast<double>(s.area));
        out += line;
    }
    out += r.span_count ? "\n  ]\n}\n" : "]\n}\n";
    return out;
}

bool write_report(const char* path, const std::string& json) {
    int error = 0;
    if (file_write_whole(path, json.data(), json.size(), 0644, &error)) {
        printf("[flash] Report written: %s\n", path);
        return true;
    }
    fprintf(stderr, "[flash] Failed to write %s: %s\n", path, file_out_reason(error));
    return false;
}

// The analysis of one frame runs on a thread of its own while the next one
// renders: two frame buffers, one being filled, one being analysed.
struct Feeder {
    // Guards pending, busy and done. The pixels are not read or written under it: the handover
    // alone decides which thread owns a buffer.
    std::mutex m;
    std::condition_variable cv;
    std::vector<unsigned char> buf[2];
    int pending = -1;  // the buffer handed over and not yet taken
    bool busy = false; // the thread analyses a buffer
    bool done = false;
    std::thread thread;
};

void feeder_run(Feeder* f) {
    std::unique_lock<std::mutex> lock(f->m);
    for (;;) {
        f->cv.wait(lock, [f] { return f->pending >= 0 || f->done; });
        // Tested on pending rather than done, so a buffer already handed over is still analysed
        // before the thread ends.
        if (f->pending < 0) return;
        const int i = f->pending;
        // Both flags change under one lock, so a waiter can't see the thread as idle between
        // taking a buffer and analysing it.
        f->pending = -1;
        f->busy = true;
        // Released for the analysis, so the renderer can take the lock while it runs.
        lock.unlock();
        flash_feed(f->buf[i].data());
        lock.lock();
        f->busy = false;
        f->cv.notify_all();
    }
}

// Hands buffer i over once the thread is free; buffer 1 - i is then free to fill.
void feeder_hand(Feeder* f, int i) {
    std::unique_lock<std::mutex> lock(f->m);
    // Waiting for busy as well as pending means the previous buffer is finished with, not merely
    // taken. It also keeps the frames in order, one at a time.
    f->cv.wait(lock, [f] { return f->pending < 0 && !f->busy; });
    f->pending = i;
    f->cv.notify_all();
}

// Every frame handed over analysed, then the thread ended.
void feeder_finish(Feeder* f) {
    {
        std::unique_lock<std::mutex> lock(f->m);
        f->cv.wait(lock, [f] { return f->pending < 0 && !f->busy; });
        f->done = true;
        f->cv.notify_all();
    }
    // Joined outside the block above: the thread must regain the mutex to see done and return, so
    // joining with it held would deadlock.
    f->thread.join();
}

}  // namespace

// Swaps the extension for the report's: "a/show.demo" gives "a/show.flash.json". A dot in a
// directory name, or right after the last slash, starts no extension, so "v1.2/show" becomes
// "v1.2/show.flash.json".
std::string offline_flash_report_beside(const std::string& demo_path) {
    const size_t slash = demo_path.find_last_of("/\\");
    const size_t dot = demo_path.rfind('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_ext ? demo_path.substr(0, dot) : demo_path) + ".flash.json";
}

// Returns 0 only when every frame rendered, no span failed and each requested report was written;
// otherwise 1.
int offline_flash_check(const Demo* demo, const RunRange& range, int w, int h, const char* report_path,
                        const char* beside_path) {
    const int n = range.frames;
    const float fps = demo->fps > 0.0f ? demo->fps : 24.0f;
    printf("[flash] Checking %d frames at %dx%d...\n", n, w, h);
    Feeder feeder;
    for (std::vector<unsigned char>& b : feeder.buf) b.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    if (!nivra_api_output_begin(w, h) || !flash_begin(w, h, fps, 0)) {
        fprintf(stderr, "[flash] No %dx%d target\n", w, h);
        nivra_api_output_end();
        return 1;
    }
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const bool show_progress = platform_stdout_is_terminal();
    ProgressLine progress;
    progress_begin(&progress, n);
    // Started only after the setup has succeeded: destroying a std::thread that is still joinable
    // ends the program, so each return from here on must come after feeder_finish.
    feeder.thread = std::thread(feeder_run, &feeder);
    int fill = 0;
    int failed = 0;
    bool stopped = false;
    for (int j = 0; j < n && !stopped; ++j) {
        const double frame = range.first + j;
        // Target, viewport and clear are set anew for each frame, so one that draws nothing reads
        // as black and not as the picture before it.
        glBindFramebuffer(GL_FRAMEBUFFER, nivra_api_output_fbo());
        glViewport(0, 0, w, h);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        char tag[48];
        snprintf(tag, sizeof tag, "[flash] frame %g", frame);
        const ScriptingFrame drawn = scripting_render_frame(static_cast<float>(frame), aspect, tag);
        if (drawn == SCRIPTING_FRAME_NO_ENTRY) {
            fprintf(stderr, "[flash] No on_render\n");
            stopped = true;
            // Leaves the loop rather than the function, so the thread is still joined and the
            // output ended below.
            break;
        }
        if (drawn == SCRIPTING_FRAME_FAILED) ++failed;
        // What the frame drew, failed or not: the check sees what a viewer would.
        nivra_api_output_read_rgb(w, h, feeder.buf[fill].data());
        feeder_hand(&feeder, fill);
        // Valid only after feeder_hand returns, when the other buffer has been analysed: frames 0,
        // 1, 2 use buffers 0, 1, 0.
        fill = 1 - fill;
        if (show_progress) progress_update(&progress, j + 1);
    }
    // Must precede flash_end, since the thread may be inside flash_feed until it is joined.
    feeder_finish(&feeder);
    if (show_progress) progress_end(&progress);
    nivra_api_output_end();
    int ww = 0, wh = 0;
    window_get_size(&ww, &wh);
    glViewport(0, 0, ww, wh);

    FlashReport report;
    flash_end(&report);
    const FlashReport* r = &report;
    for (int i = 0; i < r->span_count; ++i) print_span(r->spans[i], range.first, fps);
    // The report stores span_count spans but counts all failures; the remainder is given as a
    // number.
    if (r->spans_failed > r->span_count) printf("[flash] ... and %d spans more\n", r->spans_failed - r->span_count);
    if (r->spans_failed == 0) {
        printf("[flash] %d frames checked at %dx%d: passed, no flashes over the limits "
               "(at most %d general and %d red in one second)\n",
               r->frames, w, h, r->most_per_second[FLASH_GENERAL], r->most_per_second[FLASH_RED]);
    } else {
        printf("[flash] %d frames checked at %dx%d: FAILED, %d span%s over the limits\n", r->frames, w, h,
               r->spans_failed, r->spans_failed == 1 ? "" : "s");
    }
    if (failed > 0) fprintf(stderr, "[flash] %d frames failed to render\n", failed);
    bool ok = !stopped && failed == 0 && r->spans_failed == 0;
    const std::string json = report_json(*r, range, fps, w, h);
    if (stopped) return 1;  // nothing checked: no report
    // The two reports are independent: a failed first write doesn't prevent the second, and a null
    // or empty path is skipped.
    if (report_path && *report_path && !write_report(report_path, json)) ok = false;
    if (beside_path && *beside_path && !write_report(beside_path, json)) ok = false;
    return ok ? 0 : 1;
}

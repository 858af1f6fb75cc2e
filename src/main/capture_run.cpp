// The capture mode: checks, the offline render loop with its pixel-buffer
// read-back, and the progress and final lines.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "base/demo.h"
#include "base/progress_line.h"
#include "main/capture.h"
#include "main/capture_encoder.h"
#include "main/capture_music.h"
#include "main/capture_signal.h"
#include "main/cli.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "nivra_api/api_output.h"
#include "platform/platform_file.h"
#include "window/display_lost.h"
#include "window/window.h"

namespace {

// The refusal in capture_check_output spells this limit out as text, so the two change together.
const float MAX_FPS = 1000.0f;

struct CaptureState {
    // Set only once the encoder is open; capture_run returns 1 without it.
    bool prepared;
    CaptureMusic music;
    double first;       // global frame of the first video frame
    double demo_fps;
    double video_fps;
    int video_frames;
    int width, height;  // framebuffer, as read back
};
CaptureState g_cap;

// Returns false so that a check can report and fail in one statement.
bool refuse(const char* path, const char* why) {
    fprintf(stderr, "Cannot capture to %s: %s\n", path, why);
    return false;
}

// Copies the frame read into `pbo` to the encoder's next slot.
void hand_over(GLuint pbo, size_t bytes) {
    // Waiting here for a free slot is what holds the rendering back to the encoder's pace. A null
    // slot means nothing is open, and the frame is then dropped.
    uint8_t* slot = capture_encoder_acquire();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    // Mapping waits until the copy begun by start_read is complete, which is why capture_run maps
    // each buffer one frame later.
    const void* pixels = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                          GL_MAP_READ_BIT);
    if (pixels && slot) memcpy(slot, pixels, bytes);
    if (pixels) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (slot) capture_encoder_submit();
}

// Starts reading the off-screen output target into `pbo`; the copy completes
// while the next frame renders.
void start_read(GLuint pbo, int w, int h) {
    GLint read_fb = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, nivra_api_output_fbo());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    // With a pixel-pack buffer bound the last argument is an offset into it, so null means its
    // start. Rows of 4-byte pixels need no padding at GL's default pack alignment, so w x h x 4
    // bytes hold the frame.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
}

bool stop_requested(void) {
    return window_should_close() || window_key_down(GLFW_KEY_ESCAPE) ||
           capture_signals_received() > 0;
}

// A second Ctrl-C (or SIGTERM) means the user no longer wants even the
// shorter file.
bool second_signal(void) { return capture_signals_received() >= 2; }

[[noreturn]] void give_up(const std::string& path) {
    fprintf(stderr, "Capture to %s given up on a second signal: no file written\n", path.c_str());
    capture_signals_die();
}

// Finishes the file with the frames handed to the encoder (`done` of them
// rendered), prints the final line and lets go of the capture. Returns the
// exit status: 0 when a file was written.
int finish_file(const std::string& path, int done, double t0) {
    int status = 1;
    CaptureEncoderResult result = {};
    CaptureFinish finish = CAPTURE_FAILED;
    if (done == 0) {
        capture_encoder_discard();
        if (second_signal()) give_up(path);
        fprintf(stderr, "Capture to %s stopped before its first frame: no file written\n", path.c_str());
    } else if ((finish = capture_encoder_finish(&result, second_signal)) == CAPTURE_GIVEN_UP) {
        give_up(path);
    } else if (finish == CAPTURE_FINISHED) {
        const double total_s = glfwGetTime() - t0;
        const double fps = total_s > 0.0 ? result.frames / total_s : 0.0;
        printf("Captured %s: %d frames, %.2f s, %.1f MB, %.1f fps average (%.2fx real time)\n", path.c_str(),
               result.frames, result.seconds, result.bytes / 1048576.0, fps,
               total_s > 0.0 ? result.seconds / total_s : 0.0);
        status = 0;
    }
    capture_discard();
    return status;
}

// The capture in progress, for the display going away in the middle of it.
struct RunState {
    bool running;
    const std::string* path;
    int total;
    int handed_over;  // frames in the encoder's hands; the one being read back is lost with GL
    double t0;
};
RunState g_run;

// As an interruption: the frames the encoder has become a shorter file.
int on_display_lost(void) {
    if (!g_run.running) return 1;
    const RunState run = g_run;
    g_run = RunState{};
    printf("\nCapture interrupted at frame %d of %d, the display went away: keeping the frames rendered\n",
           run.handed_over, run.total);
    return finish_file(*run.path, run.handed_over, run.t0);
}

}  // namespace

CaptureContainer capture_container_for(const char* path) {
    const char* dot = strrchr(path + platform_dir_length(path), '.');
    if (!dot || dot[1] == '\0') return CAPTURE_NONE;
    std::string ext(dot + 1);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return CAPTURE_MP4;
    if (ext == "mkv") return CAPTURE_MKV;
    if (ext == "webm") return CAPTURE_WEBM;
    return CAPTURE_NONE;
}

bool capture_check_output(const LaunchOptions& opt) {
    const char* path = opt.capture_path.c_str();
    const CaptureContainer container = capture_container_for(path);
    if (container == CAPTURE_NONE) return refuse(path, "unknown extension (use .mp4, .mkv or .webm)");
    if (!(opt.capture_fps >= 0.0f && opt.capture_fps <= MAX_FPS)) {
        return refuse(path, "--capture-fps must be above 0 and at most 1000");
    }
    if (opt.capture_crf < 0 || opt.capture_crf > 51) return refuse(path, "--capture-crf must be 0 to 51");
    if (!capture_encoder_size_ok(opt.width, opt.height)) {
        char why[160];
        snprintf(why, sizeof why, "frames of %dx%d pixels are more than the encoder takes (at most %d a side, %d in all)",
                 opt.width, opt.height, CAPTURE_MAX_SIDE, CAPTURE_MAX_PIXELS);
        return refuse(path, why);
    }
    const char* missing = nullptr;
    if (!capture_encoder_available(container, &missing)) {
        fprintf(stderr, "Cannot capture to %s: the installed FFmpeg has no %s encoder\n", path, missing);
        return false;
    }
    PlatformStat st;
    int error = 0;
    if (platform_stat(path, &st, nullptr)) {
        if (st.kind == PLATFORM_DIRECTORY) return refuse(path, strerror(EISDIR));
        if ((error = platform_check_writable(path, false)) != 0) return refuse(path, strerror(error));
    }
    const std::string p = opt.capture_path;
    const size_t cut = platform_dir_length(p.c_str());
    const std::string dir = cut == 0 ? "." : cut == 1 ? p.substr(0, 1) : p.substr(0, cut - 1);
    if (!platform_stat(dir.c_str(), &st, &error)) return refuse(path, strerror(error));
    if (st.kind != PLATFORM_DIRECTORY) return refuse(path, strerror(ENOTDIR));
    if ((error = platform_check_writable(dir.c_str(), true)) != 0) return refuse(path, strerror(error));
    return true;
}

bool capture_prepare(const Demo* demo, bool demo_loaded, const LaunchOptions& opt) {
    CaptureState& c = g_cap;
    capture_discard();
    const char* path = opt.capture_path.c_str();
    if (!demo_loaded) return refuse(path, "no demo was loaded");
    // The range the frame checks at startup let through: from --frame (or the
    // demo's first frame), --frames K of them or up to the demo's end.
    const RunRange range = run_range_of(demo, opt);
    c.first = range.first;
    if (range.frames <= 0) {
        char why[128];
        snprintf(why, sizeof why, "the demo has no frames from %g to %d", c.first, demo->frame_end);
        return refuse(path, why);
    }
    c.demo_fps = demo->fps > 0.0f ? demo->fps : 24.0;
    c.video_fps = opt.capture_fps > 0.0f ? opt.capture_fps : c.demo_fps;
    c.video_frames = static_cast<int>(std::max(1L, std::lround(range.frames / c.demo_fps * c.video_fps)));
    window_get_size(&c.width, &c.height);

    const bool have_music = capture_music_take(opt, &c.music);
    if (!have_music) printf("Capture: no music, the video has no sound\n");

    const AVRational rate = av_d2q(c.video_fps, 1000000);
    CaptureEncoderConfig cfg = {};
    cfg.path = path;
    cfg.container = capture_container_for(path);
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.fps_num = rate.num;
    cfg.fps_den = rate.den;
    cfg.crf = opt.capture_crf;
    cfg.music = have_music ? &c.music : nullptr;
    cfg.music_start = have_music
        ? std::llround((c.first - demo->frame_start) / c.demo_fps * c.music.rate) : 0;
    // From the temporary file on, a signal must reach the code that removes it.
    capture_signals_catch();
    if (!capture_encoder_open(cfg)) {
        c.music = CaptureMusic{};
        capture_music_release();
        capture_signals_release();
        return false;
    }
    c.prepared = true;
    return true;
}

int capture_run(const LaunchOptions& opt) {
    CaptureState& c = g_cap;
    if (!c.prepared) return 1;
    const int w = c.width, h = c.height;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    const int total = c.video_frames;
    printf("Capturing %d frames at %dx%d, %.3g fps, to %s\n", total, w & ~1, h & ~1, c.video_fps,
           opt.capture_path.c_str());

    GLuint pbo[2] = {0, 0};
    glGenBuffers(2, pbo);
    for (GLuint b : pbo) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

    if (!nivra_api_output_begin(w, h)) {
        fprintf(stderr, "Cannot capture frames of %dx%d pixels\n", w, h);
        glDeleteBuffers(2, pbo);
        capture_discard();
        return 1;
    }
    const double t0 = glfwGetTime();
    g_run = RunState{true, &opt.capture_path, total, 0, t0};
    window_on_display_lost(on_display_lost);
    ProgressLine progress;
    progress_begin(&progress, total);
    int done = 0;
    bool interrupted = false;
    for (int k = 0; k < total; ++k) {
        window_poll_events();
        if (stop_requested()) {
            interrupted = true;
            break;
        }
        if (capture_encoder_failed()) break;
        // Each frame once, in order, as playback at this rate would show them.
        const float f = static_cast<float>(c.first + k * c.demo_fps / c.video_fps);
        offline_render_frame(f, w, h);
        start_read(pbo[k % 2], w, h);
        if (k > 0) hand_over(pbo[(k - 1) % 2], bytes);
        g_run.handed_over = k;
        nivra_api_output_show(w, h);
        window_swap_buffers();  // the window shows the progress
        done = k + 1;
        progress_update(&progress, done);
    }
    if (done > 0) hand_over(pbo[(done - 1) % 2], bytes);
    glDeleteBuffers(2, pbo);
    nivra_api_output_end();
    progress_end(&progress);

    if (interrupted) {
        printf("Capture interrupted at frame %d of %d: keeping the frames rendered\n", done, total);
    }
    g_run = RunState{};
    window_on_display_lost(nullptr);
    return finish_file(opt.capture_path, done, t0);
}

void capture_discard(void) {
    capture_encoder_discard();
    capture_music_release();
    capture_signals_release();
    g_cap = CaptureState{};
}

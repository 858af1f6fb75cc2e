// The flash check's throughput against --verify's, in the same run, on the
// same demo and at the same size (verification's 1280x720): frames per second
// of each. Target: the check at least as fast (ratio >= 1.0). The check's
// own reduced size (320x180) is printed beside them.
// The frames are rendered by the repository's scripts (scripts/main.lua).
#include <GL/glew.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/demo.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "nivra_api/nivra_api.h"
#include "offline_bench.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/window.h"

using namespace offline_bench;

namespace {

const int ROUNDS = 3;

// Seconds of one check of `range` at w x h; negative when it did not run.
double time_check(const Demo* demo, const RunRange& range, int w, int h) {
    const double t0 = now_s();
    // Status 1 is a failing span, not a failed run: the demo does not strobe.
    const int status = offline_flash_check(demo, range, w, h, nullptr, nullptr);
    return status == 0 ? now_s() - t0 : -1.0;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/nivra_bench_flash_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string cleanup = "rm -rf '" + dir + "'";
    if (!write_demo(dir + "/bench.demo")) return 1;

    const int saved_stdout = quiet_stdout();
    Demo* demo = demo_alloc();
    bool ok = start_player(demo, dir + "/bench.demo");
    // The verification renders frames start .. end - 1; the check the same.
    const RunRange range = {static_cast<double>(demo->frame_start), demo->frame_end - demo->frame_start};
    double verify_s = 0.0, check_s = -1.0, reduced_s = -1.0;
    if (ok) {
        // Programs compiled and targets made before anything is timed.
        const RunRange few = {range.first, 3};
        ok = time_check(demo, few, W, H) >= 0.0 && time_check(demo, few, FLASH_CHECK_W, FLASH_CHECK_H) >= 0.0;
    }
    // Rounds in turn, the best of each kept: the machine's other load falls
    // on both alike.
    for (int round = 0; ok && round < ROUNDS; ++round) {
        const double t0 = now_s();
        scripting_verify_frames(demo);
        const double v = now_s() - t0;
        const double c = time_check(demo, range, W, H);
        const double r = time_check(demo, range, FLASH_CHECK_W, FLASH_CHECK_H);
        ok = c > 0.0 && r > 0.0;
        if (round == 0 || v < verify_s) verify_s = v;
        if (round == 0 || c < check_s) check_s = c;
        if (round == 0 || r < reduced_s) reduced_s = r;
    }
    restore_stdout(saved_stdout);
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    if (!ok || verify_s <= 0.0 || check_s <= 0.0 || reduced_s <= 0.0) {
        fprintf(stderr, "bench_flash_check: the run failed (no display, or the scripts did not render)\n");
        return 1;
    }
    const double verify_fps = range.frames / verify_s;
    const double check_fps = range.frames / check_s;
    const double reduced_fps = range.frames / reduced_s;
    const double ratio = check_fps / verify_fps;
    printf("  flash check %dx%d, %d frames: %.2f fps checking, %.2f fps verifying, ratio %.2fx (target >= 1.00x) %s\n",
           W, H, range.frames, check_fps, verify_fps, ratio, ratio >= 1.0 ? "ok" : "BELOW TARGET");
    printf("  flash check at its own %dx%d: %.2f fps (%.2fx the verification at %dx%d)\n", FLASH_CHECK_W,
           FLASH_CHECK_H, reduced_fps, reduced_fps / verify_fps, W, H);
    return 0;
}

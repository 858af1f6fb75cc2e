/*
 * Renders demo frames through the embedded scripts into RGB buffers and holds them against stored
 * PNG files. A caller runs golden_start once it needs GL, then golden_load, then golden_render,
 * and passes the picture to golden_check, which either rewrites the stored file or reads it and
 * applies golden_diff. The window and script state live for the whole process and are shared by
 * all demos loaded, so what one caller changes through golden_lua stays until it is undone.
 * Comparing and PNG reading need no window.
 */
#include "golden/golden_fixture.h"

#include <GL/glew.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "base/demo.h"
#include "main/offline.h"
#include "nivra_api/api_output.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "support/gl_context.h"
#include "window/window.h"
#include "support/host_lua.h"

namespace {

const std::string kGoldenDir = NIVRA_SOURCE_DIR "/tests/golden";
const std::string kOutDir = NIVRA_BINARY_DIR "/golden_out";

bool open_window(void) { return window_init(64, 36, "nivra golden frames", false, 0); }

// The frame dump's and the capture's own way to render a frame, so that the
// golden frames stand for what those modes write.
void render_one(float frame) {
    nivra_api_output_begin(kGoldenW, kGoldenH);
    offline_render_frame(frame, kGoldenW, kGoldenH);
}

bool write_png(const std::string& path, const GoldenImage& img) {
    return stbi_write_png(path.c_str(), img.w, img.h, 3, img.rgb.data(), img.w * 3) != 0;
}

}  // namespace

bool golden_start(void) {
    // 0 is not yet tried, -1 failed, 1 ready. It becomes -1 before the attempt, so a failure at
    // any step sticks and later calls return the first outcome without opening a second window.
    static int state = 0;
    if (state == 0) {
        state = -1;
        if (test_retry_display(open_window)) {
            demo_set_upload_step(scene_gpu_upload_step());
            PlayState* ps = nivra_get_play_state();
            ps->dev_mode = 0;
            ps->has_audio = 0;
            ps->paused = 0;
            ps->hud_visible = 0;
            if (scripting_init_vm_embedded() && scripting_init_gl()) state = 1;
        }
    }
    return state == 1;
}

Demo* golden_load(const std::string& path) {
    Demo* demo = demo_alloc();
    if (!demo_load(demo, path.c_str())) {
        demo_unload(demo);
        demo_free(demo);
        return nullptr;
    }
    scripting_bind_demo(demo);
    return demo;
}

void golden_unload(Demo* demo) {
    // The API lets go of the demo before its memory is freed. This also runs for null, so teardown
    // after a failed load works.
    nivra_api_set_demo(nullptr);
    if (!demo) return;
    demo_unload(demo);
    demo_free(demo);
}

std::string golden_lua(const std::string& chunk) { return host_lua_run(chunk, "=golden"); }

GoldenImage golden_render(float frame, int history) {
    golden_lua("require('taau').reset(); require('gl').res.taau_first = true");
    // Oldest first, so the history builds up in playback order: frame 100 with a history of 3
    // renders 97, 98 and 99, then 100 itself.
    for (int k = history; k >= 1; --k) render_one(frame - float(k));
    render_one(frame);
    GoldenImage img;
    img.w = kGoldenW;
    img.h = kGoldenH;
    img.rgb.resize(size_t(kGoldenW) * kGoldenH * 3);
    std::vector<uint8_t> bottom_up(img.rgb.size());
    if (!nivra_api_output_read_rgb(kGoldenW, kGoldenH, bottom_up.data())) return GoldenImage{};
    nivra_api_output_end();
    const size_t row = size_t(kGoldenW) * 3;
    // The read-back starts at the bottom row, so row 0 lands in row 179 of the picture.
    for (int y = 0; y < kGoldenH; ++y)
        memcpy(&img.rgb[size_t(kGoldenH - 1 - y) * row], &bottom_up[size_t(y) * row], row);
    return img;
}

GoldenDiff golden_diff(const GoldenImage& a, const GoldenImage& b) {
    GoldenDiff d;
    // Two empty pictures do not match either, and equal buffer sizes keep the indexing below in
    // range for both.
    d.same_size = a.w == b.w && a.h == b.h && a.rgb.size() == b.rgb.size() && !a.rgb.empty();
    if (!d.same_size) return d;
    size_t over = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        // A pixel counts once, by its worst channel: differences of 2, 9 and 0 give 9, which is
        // over 8. At 320 x 180, 288 such pixels of 57600 still match.
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        d.max_code = std::max(d.max_code, worst);
        if (worst > kGoldenCodeTolerance) ++over;
    }
    d.over = double(over) / double(a.rgb.size() / 3);
    return d;
}

bool golden_updating(void) {
    const char* v = getenv("NIVRA_GOLDEN_UPDATE");
    return v && *v && strcmp(v, "0") != 0;
}

bool golden_load_png(const std::string& name, GoldenImage* out) {
    const std::string path = kGoldenDir + "/" + name + ".png";
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!px) return false;
    out->w = w;
    out->h = h;
    out->rgb.assign(px, px + size_t(w) * h * 3);
    stbi_image_free(px);
    return true;
}

std::string golden_check(const std::string& name, const GoldenImage& img) {
    // Comes before the update branch, so a failed render never replaces a golden file.
    if (img.rgb.empty()) return name + ": nothing was rendered";
    if (golden_updating()) {
        const std::string path = kGoldenDir + "/" + name + ".png";
        return write_png(path, img) ? "" : "cannot write " + path;
    }
    GoldenImage want;
    const bool have = golden_load_png(name, &want);
    const GoldenDiff d = golden_diff(img, want);
    if (have && d.matches()) return "";

    mkdir(kOutDir.c_str(), 0755);
    const std::string got_path = kOutDir + "/" + name + ".png";
    const std::string diff_path = kOutDir + "/" + name + ".diff.png";
    write_png(got_path, img);
    char buf[256];
    if (!have) {
        snprintf(buf, sizeof buf, "no golden file %s/%s.png (tools/golden.sh --update writes it)",
                 kGoldenDir.c_str(), name.c_str());
        return std::string(buf) + "; rendered: " + got_path;
    }
    if (d.same_size) {
        // Each channel's difference times 16, so one code shows as a dim pixel.
        GoldenImage diff = img;
        // Capped before narrowing: a difference of 12 gives 192, while 16 would give 256 and wrap
        // to black.
        for (size_t i = 0; i < diff.rgb.size(); ++i)
            diff.rgb[i] = uint8_t(std::min(255, 16 * std::abs(int(img.rgb[i]) - int(want.rgb[i]))));
        write_png(diff_path, diff);
    }
    snprintf(buf, sizeof buf, "%s: %.3f%% of the pixels differ by more than %d codes (largest %d, at most %.3f%% allowed)",
             name.c_str(), 100.0 * d.over, kGoldenCodeTolerance, d.max_code, 100.0 * kGoldenMaxOverFraction);
    // compare_test.cpp finds the paths by these labels, spacing included, and takes everything
    // after the last one as the difference's path.
    return std::string(buf) + "\n  rendered:   " + got_path + "\n  difference: " + diff_path;
}

/*
 * Sets up scratch directories, runs players inside them through the shell, and computes the
 * pictures those players should produce. The line demo, the Lua script and colour_picture form one
 * contract: the demo stores the red value as a cube's x position, the script clears to it, and
 * colour_picture builds the same pixels without GL, so a change to one needs the others changed
 * too. Directory paths are pasted into shell commands between single quotes and must not contain
 * one.
 */
#include "offline_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "demowriter/demo_writer.h"

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/nivra_offline_XXXXXX";
    // On failure path_ stays empty, which the destructor takes as nothing to remove.
    if (mkdtemp(tmpl)) path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // Permissions come back first, since entries of a write-protected directory cannot be deleted.
    // The semicolon lets rm run even if chmod fails, and the status checked is rm's.
    const std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path_.c_str());
}

bool read_bytes(const std::string& path, std::vector<uint8_t>* out) {
    out->clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // The set sorts by characters, so 10000.bmp comes before 9999.bmp whatever order readdir
        // gives.
        if (n != "." && n != ".." && n != ".nivra_cache") names.insert(n);
    }
    closedir(d);
    return names;
}

bool write_text_file(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
        if (system(cmd.c_str()) != 0) return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs first so the file is closed even after a short write; its result counts because
    // buffered bytes may only fail when flushed.
    return fclose(f) == 0 && ok;
}

namespace {
// The shell expands $PWD after the cd, so TMPDIR is `dir` itself. If the cd fails, the program
// does not run at all.
std::string command_in(const std::string& dir, const std::string& program, const std::string& args) {
    // TMPDIR: the release player's load of its embedded demo goes through a
    // temporary file, private to the test this way.
    return "cd '" + dir + "' && env TMPDIR=\"$PWD\" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 timeout 300 " +
           program + " " + args;
}
}  // namespace

ProcessResult run_in(const std::string& dir, const std::string& program, const std::string& args) {
    return run_process(command_in(dir, program, args), true);
}

ProcessResult run_in_split(const std::string& dir, const std::string& program,
                           const std::string& args) {
    return run_process(command_in(dir, program, args), false);
}

// Each frame clears the whole viewport, then the lower left quarter under a scissor, which is
// switched off again or the next frame's full clear would reach only that quarter. bench_render
// wraps its frame numbers over the demo's range; the max with 1 keeps the modulo valid for a demo
// of one frame or none.
std::string colour_script(void) {
    return "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
           "local ffi = require('ffi')\n"
           "local C = require('ffi_decls').C\n"
           "local p = ffi.new('float[3]')\n"
           "local vp = ffi.new('int[4]')\n"
           "ffi.cdef[[void glScissor(int x, int y, int w, int h); void glEnable(unsigned cap);\n"
           "  void glDisable(unsigned cap); void glGetIntegerv(unsigned name, int* out);]]\n"
           "function init_gl()\n"
           "  -- Bytes as cleared: the window's framebuffer would encode them as sRGB.\n"
           "  C.glDisable(0x8DB9)\n"
           "  return true\n"
           "end\n"
           "function on_update(frame, dt) end\n"
           "function on_render(frame, aspect)\n"
           "  local red = 0\n"
           "  if C.nivra_get_scene_count() > 0 then\n"
           "    C.nivra_mesh_position(0, 0, frame, p)\n"
           "    red = p[0]\n"
           "  end\n"
           "  C.nivra_gl_clear_color(red / 255, 128 / 255, 64 / 255, 1)\n"
           "  C.nivra_gl_clear_ex(0x4000)\n"
           "  C.glGetIntegerv(0x0BA2, vp)\n"
           "  C.glEnable(0x0C11)\n"
           "  C.glScissor(vp[0], vp[1], math.floor(vp[2] / 2), math.floor(vp[3] / 2))\n"
           "  C.nivra_gl_clear_color(1, 1, 1, 1)\n"
           "  C.nivra_gl_clear_ex(0x4000)\n"
           "  C.glDisable(0x0C11)\n"
           "  return true\n"
           "end\n"
           "function bench_render(n)\n"
           "  local t0 = C.nivra_get_time()\n"
           "  local s, e = C.nivra_get_frame_start(), C.nivra_get_frame_end()\n"
           "  local r = math.max(1, e - s)\n"
           "  for i = 0, n - 1 do on_render(s + i % r, 1) end\n"
           "  return C.nivra_get_time() - t0\n"
           "end\n";
}

bool write_colour_script(const std::string& dir) { return write_text_file(dir + "/main.lua", colour_script()); }

bool write_line_demo(const std::string& path, int first, int last, float x0, float step) {
    DwDemo demo;
    demo.fps = 24.0f;
    demo.frame_start = first;
    demo.frame_end = last;
    demo.meshes.push_back(dw_mesh_cube());
    DwScene& scene = dw_add_scene(&demo, "line");
    scene.frame_start = first;
    scene.frame_end = last;
    DwObject cube = dw_object(0);
    // With first 0, last 120, x0 0 and step 1 the keys hold x = 0 and x = 120, so frame 100 lies
    // at x = 100, which the script shows as red 100.
    cube.track.keys = {dw_key(first, x0, 0, 0), dw_key(last, x0 + (last - first) * step, 0, 0)};
    scene.objects.push_back(cube);
    demo.strips = {{0, 0, first, last + 1, first}};
    return dw_write_file(demo, path.c_str());
}

std::vector<uint8_t> colour_picture(int w, int h, uint8_t red) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Rows count from the top here but from the bottom in GL. For odd sizes both sides
            // round down: h = 5 gives h / 2 = 2, so rows 3 and 4 are white, as with the script's
            // floor.
            const bool white = x < w / 2 && y >= h - h / 2;
            p[0] = white ? 255 : red;
            p[1] = white ? 255 : 128;
            p[2] = white ? 255 : 64;
        }
    }
    return rgb;
}

uint32_t fnv1a_bottom_up(const std::vector<uint8_t>& rgb, int w, int h) {
    uint32_t hash = 0x811C9DC5u;
    const size_t row = static_cast<size_t>(w) * 3;
    // Only the order of rows is reversed; bytes within a row run left to right. The 32-bit product
    // is meant to wrap.
    for (int y = h - 1; y >= 0; --y) {
        for (size_t i = 0; i < row; ++i) {
            hash ^= rgb[static_cast<size_t>(y) * row + i];
            hash *= 16777619u;
        }
    }
    return hash;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    // Stepping by the needle's length finds "aa" once in "aaa". The needle must not be empty, or
    // the search would never advance.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

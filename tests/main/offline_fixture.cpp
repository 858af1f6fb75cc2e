#include "offline_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "demowriter/demo_writer.h"

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/nivra_offline_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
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

bool write_text_file(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
        if (system(cmd.c_str()) != 0) return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

namespace {
std::string command_in(const std::string& dir, const std::string& program, const std::string& args) {
    return "cd '" + dir + "' && env SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 timeout 300 " +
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

std::string colour_script(void) {
    return "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
           "local ffi = require('ffi')\n"
           "local C = require('ffi_decls').C\n"
           "local p = ffi.new('float[3]')\n"
           "function init_gl() return true end\n"
           "function on_update(frame, dt) end\n"
           "function on_render(frame, aspect)\n"
           "  local red = 0\n"
           "  if C.nivra_get_scene_count() > 0 then\n"
           "    C.nivra_mesh_position(0, 0, frame, p)\n"
           "    red = p[0]\n"
           "  end\n"
           "  C.nivra_gl_clear_color(red / 255, 128 / 255, 64 / 255, 1)\n"
           "  C.nivra_gl_clear_ex(0x4000)\n"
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
    cube.track.keys = {dw_key(first, x0, 0, 0), dw_key(last, x0 + (last - first) * step, 0, 0)};
    scene.objects.push_back(cube);
    demo.strips = {{0, 0, first, last + 1, first}};
    return dw_write_file(demo, path.c_str());
}

uint32_t fnv1a_solid(const uint8_t rgb[3], size_t pixels) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            h ^= rgb[c];
            h *= 16777619u;
        }
    }
    return h;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// nivra-showcase: writes the built-in demo and its music.
//
//   nivra-showcase OUTDIR      writes OUTDIR/scene.demo and OUTDIR/scene.ogg
//
// Everything is computed from code; the same build writes the same bytes.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "showcase/sc_music.h"
#include "showcase/sc_scenes.h"

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "nivra-showcase: cannot create '%s'\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "nivra-showcase: cannot write '%s'\n", path.c_str());
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: nivra-showcase OUTDIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    auto t0 = std::chrono::steady_clock::now();
    // The music is independent of the demo: it is made on a second thread.
    std::vector<uint8_t> ogg;
    bool music_ok = false;
    double t_music = 0.0;
    std::thread music([&] {
        auto t1 = std::chrono::steady_clock::now();
        std::vector<float> pcm;
        sc_music_render(SC_DEMO_BARS, &pcm);
        music_ok = sc_music_encode(pcm, &ogg);
        t_music = seconds_since(t1);
    });
    DwDemo demo;
    std::vector<uint8_t> bytes;
    bool demo_ok = sc_build_demo(&demo) && dw_write(demo, &bytes);
    double t_demo = seconds_since(t0);
    music.join();
    if (!demo_ok || !music_ok) {
        std::fprintf(stderr, "nivra-showcase: building the %s failed\n", demo_ok ? "music" : "demo");
        return 1;
    }
    if (!write_file(dir + "/scene.demo", bytes) || !write_file(dir + "/scene.ogg", ogg)) return 1;
    std::printf("nivra-showcase: scene.demo %zu bytes (%.2f s), scene.ogg %zu bytes (%.2f s), %.2f s in all\n",
                bytes.size(), t_demo, ogg.size(), t_music, seconds_since(t0));
    return 0;
}

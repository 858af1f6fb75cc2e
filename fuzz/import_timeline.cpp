// Timeline files are written by hand: any bytes must read as a timeline or
// fail with a line naming the key or value at fault, never crash.
// An empty corpus directory is first seeded with a complete timeline.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imp.h"
#include "fuzz_corpus.h"

namespace {

std::string g_input;

const char* const kTimeline = R"({
  "fps": 24,
  "music": "music/track.ogg",
  "frame_start": 0,
  "frame_end": 159,
  "scenes": [
    {"name": "intro", "gltf": "intro.glb", "env": "hdr/sky.hdr", "frame_start": 0, "frame_end": 47,
     "tracks": {"env_bg_strength": [[0, 0.0], [24, 1.0]]},
     "motion_blur": {"enabled": true, "steps": 12, "shutter": 0.5, "position": "center",
                     "bleed_bias": 0.05, "max_pixels": 64}},
    {"name": "shots", "gltf": "city.gltf", "scene": 0, "animation": "CityAction",
     "env": "hdr/sky.hdr", "env_turn": 1.5,
     "view": {"transform": "Filmic", "look": "Filmic - High Contrast", "exposure": 0.5, "gamma": 1.1},
     "cuts": [{"frame": 0, "camera": "Wide"}, {"frame": 36, "camera": "Close"}]}
  ],
  "strips": [
    {"scene": "intro", "channel": 1, "start": 0, "end": 48},
    {"scene": "shots", "channel": 2, "start": 40, "end": 160, "source_start": 0}
  ]
})";

// Values at and past what the demo file holds, and nesting at and past the
// importer's limit (512) up to 100,000 levels.
void seed_extremes(const std::string& dir) {
    const std::string seeds[][2] = {
        {"tiny_fps.json", R"({"fps": 1e-300, "scenes": [{"gltf": "a.gltf"}]})"},
        {"huge_frame.json", R"({"scenes": [{"gltf": "a.gltf", "tracks": {"t": [[4294967296, 1.0], [-4294967297, 2]]}}]})"},
        {"huge_value.json", R"({"scenes": [{"gltf": "a.gltf", "tracks": {"t": [[0, 1e300]]}, "motion_blur": {"shutter": -1e39}}]})"},
        {"huge_view.json", R"({"scenes": [{"gltf": "a.gltf", "env_turn": 1e300, "view": {"exposure": 1e39, "gamma": -0.0}}]})"},
        {"deep_512.json", "{\"scenes\": " + fuzz_nested("[", "]", 510) + "}"},
        {"deep_513.json", "{\"scenes\": " + fuzz_nested("[", "]", 512) + "}"},
        {"deep_100000.json", "{\"scenes\": " + fuzz_nested("[", "]", 100000) + "}"},
        {"deep_objects.json", "{\"scenes\": " + fuzz_nested("{\"a\":", "}", 40000) + "}"},
        {"deep_unclosed.json", std::string(100000, '[')},
        // Values that must be refused by their meaning, not their syntax.
        {"reversed.json", R"({"frame_start": 100, "frame_end": 10, "scenes": [{"gltf": "a.gltf"}]})"},
        {"wide.json", R"({"scenes": [{"gltf": "a.gltf", "scene": 18446744073709551615, "animation": 18446744073709551615}],
                          "strips": [{"scene": 18446744073709551615, "start": 0, "end": 10}]})"},
        {"twice.json", R"({"fps": 24, "fps": 30, "scenes": [{"name": "A", "gltf": "a.gltf"}, {"name": "A", "gltf": "b.gltf"}]})"},
        {"nul.json", R"({"music": "m\u0000.ogg", "scenes": [{"gltf": "a\u0000.gltf", "env": "e\u0000.hdr"}]})"},
        {"negative.json", R"({"scenes": [{"gltf": "a.gltf", "motion_blur": {"shutter": -1e30, "max_pixels": -5}}]})"},
    };
    for (const auto& s : seeds) fuzz_write_file(dir + "/" + s[0], s[1].data(), s[1].size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && fuzz_dir_is_empty((*argv)[i])) {
            fuzz_write_file(std::string((*argv)[i]) + "/complete.json", kTimeline, std::string(kTimeline).size());
            seed_extremes((*argv)[i]);
        }
    char tmpl[] = "/tmp/nivra_fuzz_timeline_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_input = std::string(tmpl) + "/timeline.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_file(g_input, data, size)) abort();
    ImpTimeline timeline;
    imp_read_timeline(g_input, &timeline);
    return 0;
}

// Helpers of the offline-mode tests: a private directory, whole-file reads
// and writes, players run as processes in a directory, and the frame script
// whose pictures the tests can compute.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/process_run.h"

// A fresh private directory (mkdtemp), removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string at(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

bool read_bytes(const std::string& path, std::vector<uint8_t>* out);
// The names in a directory, without "." and ".." and without the development
// player's asset cache (".nivra_cache", not ours to judge). Empty when the
// directory cannot be read.
std::set<std::string> files_in(const std::string& dir);
// Writes `text`, creating the directories on the way.
bool write_text_file(const std::string& path, const std::string& text);

// Runs a built program (path from the binary directory) in `dir` with a
// dummy audio driver and software GL; stdout and stderr merged.
ProcessResult run_in(const std::string& dir, const std::string& program, const std::string& args);
// The same with standard error kept apart.
ProcessResult run_in_split(const std::string& dir, const std::string& program,
                           const std::string& args);

// A main.lua that clears every frame to a colour computed from the demo,
// red = the x position of scene 0's first object at the frame, as a byte
// (x / 255), green 128 / 255, blue 64 / 255 (red 0 without a demo), and the
// lower left quarter of the viewport white. Its bench_render(n) renders n
// frames through on_render and returns the seconds.
std::string colour_script(void);
// Writes colour_script() as dir/main.lua.
bool write_colour_script(const std::string& dir);

// Writes a demo with one scene whose cube sits at x = x0 at frame `first`
// and x = x0 + (last - first) * step at frame `last` (global frames
// first..last, 24 fps).
bool write_line_demo(const std::string& path, int first, int last, float x0, float step);

// The picture colour_script() renders into a w x h viewport, RGB, top row first.
std::vector<uint8_t> colour_picture(int w, int h, uint8_t red);
// 32-bit FNV-1a over an RGB picture (top row first) read bottom-up, as the
// frame hash reads the framebuffer.
uint32_t fnv1a_bottom_up(const std::vector<uint8_t>& rgb, int w, int h);

// Counts non-overlapping occurrences of `needle` in `text`.
int count_of(const std::string& text, const std::string& needle);

// Golden frames: pictures of the real pipeline (the scripts and shaders the
// release player embeds) rendered off-screen and compared with PNG files kept
// in tests/golden/.
//
// Tolerance. Two pictures match when at most kGoldenMaxOverFraction of their
// pixels differ by more than kGoldenCodeTolerance codes (of 255) in some
// channel. Another Mesa version rounds differently: a code or two over much
// of the picture and a few edge pixels where rasterisation or filtering
// differs; a one-code change of the tonemap's output moves no pixel by more
// than two codes. A dropped pass changes whole regions by far more: measured
// on the shots the tolerance test uses, the share of pixels beyond the
// tolerance is 0.9% to 28% without ambient occlusion, 11% to 16% without
// shadows and 58% to 100% without environment lighting.
//
// NIVRA_GOLDEN_UPDATE=1 writes the pictures as the new golden files instead
// of comparing (tools/golden.sh --update).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

const int kGoldenCodeTolerance = 8;
const double kGoldenMaxOverFraction = 0.005;

// The size golden frames are rendered at, and the frames of temporal history
// rendered before each, as playback has them.
const int kGoldenW = 320, kGoldenH = 180;
const int kGoldenHistory = 3;

struct Demo;

struct GoldenImage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // top row first
};

struct GoldenDiff {
    int max_code = 0;       // largest channel difference
    double over = 0.0;      // fraction of pixels beyond the code tolerance
    bool same_size = false;
    bool matches(void) const { return same_size && over <= kGoldenMaxOverFraction; }
};

// A window, the embedded scripts in release mode and init_gl done; false
// without a display or when the scripts fail to start.
bool golden_start(void);

// Loads a demo file onto the GPU and hands it to the scripts (null on failure);
// golden_unload releases it.
Demo* golden_load(const std::string& path);
void golden_unload(Demo* demo);

// Renders global frame `frame` off-screen at kGoldenW x kGoldenH after the
// `history` frames before it, from a fresh temporal history and jitter
// sequence, so that a frame never depends on what was rendered before.
GoldenImage golden_render(float frame, int history = kGoldenHistory);

GoldenDiff golden_diff(const GoldenImage& a, const GoldenImage& b);

// Runs a Lua chunk in the script state: "" or the error.
std::string golden_lua(const std::string& chunk);

// True when the run rewrites the golden files.
bool golden_updating(void);

// Compares `img` with tests/golden/<name>.png (or writes it when updating).
// On a mismatch writes <out>/<name>.png (the render) and <out>/<name>.diff.png
// (the difference, amplified) under the build tree and returns a message
// naming both; "" on a match.
std::string golden_check(const std::string& name, const GoldenImage& img);

// Reads tests/golden/<name>.png as RGB; false when it is missing or unreadable.
bool golden_load_png(const std::string& name, GoldenImage* out);

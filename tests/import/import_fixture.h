// What the importer tests share: the glTF builder, running nivra-import, and reading
// its output with the player's reader while keeping every decoded geometry,
// vertex animation texture and texture record the reader hands to the GPU.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/demo.h"
#include "gltf_builder.h"
#include "support/process_run.h"

// A fresh temporary directory for one test.
std::string import_temp_dir();
bool file_exists(const std::string& path);
void write_text(const std::string& path, const std::string& text);

// nivra-import with these arguments.
ProcessResult run_import(const std::string& args);
// Writes the builder's file as in.gltf in a fresh directory and imports it
// (with `extra` arguments) to out.demo there, whose path goes to *demo.
ProcessResult import_builder(const GltfBuilder& g, std::string* demo, const std::string& extra = "");

// Input the importer must refuse: `make` writes it into dir and returns its
// file name; `message` is part of the one error line expected.
struct RefusedInput {
    const char* name;
    std::function<std::string(const std::string& dir)> make;
    const char* message;
};
// Imports c's input to out.demo in a fresh directory, expecting exit status 1,
// one line holding c.message and no output file; returns the directory.
std::string expect_refused(const RefusedInput& c);
// The case's name with every character but letters and digits as '_'.
std::string refused_case_name(const ::testing::TestParamInfo<RefusedInput>& i);

struct CapturedGeom {
    std::vector<float> vertices;  // stride floats per vertex (12, 8 or 9)
    std::vector<uint32_t> indices;
    int stride = 0;
};

struct CapturedTexture {
    std::string name;
    uint32_t filter = 0, wrap = 0, non_color = 0;
    std::vector<uint8_t> rgba;  // decoded, bottom row first
    int width = 0, height = 0;
};

struct LoadedDemo {
    Demo* demo = nullptr;
    std::vector<CapturedGeom> geoms;              // by GeomKey.vao - 1
    std::vector<std::vector<float>> vat;          // by texture name - 1 (positions, then normals)
    std::vector<CapturedTexture> textures;        // pool order
    std::vector<uint32_t> env_sizes;              // image bytes per environment
    ~LoadedDemo();
    const CapturedGeom& geom(const GeomKey& k) const { return geoms.at(k.vao - 1); }
};

// Reads a demo file with the player's reader; false when the read fails.
bool load_demo_file(const std::string& path, LoadedDemo* out);

// Column-major 4x4 helpers for expected values.
using Mat = std::vector<double>;
Mat mat_identity();
Mat mat_mul(const Mat& a, const Mat& b);
Mat mat_translate(double x, double y, double z);
Mat mat_rotate(double angle, double ax, double ay, double az);  // about a unit axis
Mat mat_scale(double x, double y, double z);
Mat mat_inverse_rigid(const Mat& m);
// glTF's Y-up world as the player's Z-up one: (x, y, z) -> (x, -z, y).
Mat mat_y_up();
void mat_apply(const Mat& m, const double p[3], double out[3]);

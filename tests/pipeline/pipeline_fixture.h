// Fixtures of the load pipeline tests: demos with textures and environment
// maps made by the demo writer, a hidden GL context with the GPU upload step,
// read-back of everything a load puts on the GPU, and captured output.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/demo.h"
#include "demowriter/demo_writer.h"

namespace pipeline_test {

// A hidden window with a 4.2 core context, made once per test program.
bool gl_context(void);

// A 4 x 4 RGBA8 texture image, different for every seed.
std::vector<uint8_t> texture_avif(int seed);
// A 64 x 32 environment map, different for every seed.
std::vector<uint8_t> env_avif(int seed);

struct DemoRecipe {
    std::vector<int> textures;  // seeds; a negative seed writes bytes that are no image
    std::vector<int> envs;      // seeds
};
// A demo of one scene with a cube, the given texture and environment pools;
// the scene lights with environment 0 when there is one.
DwDemo pipeline_demo(const DemoRecipe& recipe);

// Output of one call.
struct Captured {
    std::string out, err;
};
Captured capture(const std::function<void()>& fn);

// Everything a load put on the GPU: texture texels, the three environment
// textures of every map (every level, as stored halves), and vertex buffers.
struct GpuData {
    std::vector<std::vector<uint8_t>> textures;
    std::vector<std::vector<uint16_t>> envs;
    std::vector<std::vector<uint8_t>> vertices;
    std::vector<float> sh;
    bool operator==(const GpuData&) const = default;
};
GpuData read_gpu(const Demo* demo);

// A texture name that is alive in GL.
bool texture_alive(GLuint name);

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
   public:
    explicit TempDir(const char* tag);
    ~TempDir();
    const std::string& path() const { return path_; }
    // Paths of every file and directory below path(), sorted.
    std::vector<std::string> entries() const;

   private:
    std::string path_;
};

// Appends every line of text that starts with prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

}  // namespace pipeline_test

// End-to-end renders: the real window (sRGB default framebuffer), the
// repository's scripts and shaders in the host's script state, writer-made
// demos loaded onto the GPU, and the window's pixels read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"

struct Demo;

namespace render_test {

const int WIN_W = 160;
const int WIN_H = 90;

// The window and the scripts with init_gl done; false without a display.
bool ready(void);

// A demo written to a private file, loaded and handed to the scripts.
class LoadedDemo {
   public:
    explicit LoadedDemo(const DwDemo& d);
    // A demo file made elsewhere (left in place afterwards).
    explicit LoadedDemo(const std::string& existing_file);
    ~LoadedDemo();
    bool ok() const { return ok_; }

   private:
    Demo* demo_ = nullptr;
    std::string path_;
    bool ok_ = false;
};

// Renders global frame `frame` `times` times at the window size, the first
// time without temporal history, and reads the window back.
struct Frame {
    std::vector<uint8_t> rgb;  // WIN_W x WIN_H, bottom row first
    int at(int x, int y, int ch) const { return rgb[(y * WIN_W + x) * 3 + ch]; }
};
bool render(float frame, Frame* out, int times = 4);

// Runs a Lua chunk in the script state; "" on success, else the error.
std::string lua(const std::string& chunk);

// Writes the frame as <name>.png into $NIVRA_STILLS_DIR when it is set.
void save_still(const Frame& f, const char* name);

// 8-bit code of a linear value after sRGB encoding.
int srgb_code(double linear);

// Scene pieces: a 20 x 20 quad in the plane z = -5 facing the identity
// camera, with one material of the given base colour and parameters.
DwDemo quad_demo(const float rgba[4], float metallic, float roughness);

// Puts the demo's first scene in a black world: an environment map of zeros
// lighting nothing, so that only its lamps and suns give light.
void black_world(DwDemo* d);

}  // namespace render_test

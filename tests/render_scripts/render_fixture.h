// Helpers for the frame-driver tests: one real window (Xvfb + llvmpipe), the
// repository's scripts in the host's script state, writer-made demos loaded
// onto the GPU, Lua evaluation and framebuffer read-back.
#pragma once

#include <string>
#include <vector>

#include "demowriter/demo_writer.h"

struct Demo;

// The one window of the test program (created on first use); false without
// a display, which the GL tests turn into a failure.
bool rs_window(void);

// The host's script state running the repository's main.lua with init_gl
// done. Reused until a test starts a state of its own (rs_forget_scripts).
bool rs_scripts(void);
void rs_forget_scripts(void);

// A script state whose main.lua only puts the repository's scripts on the
// module path (no window needed).
bool rs_module_state(void);

// tostring() of a Lua expression in the host's state, or "error: ...".
std::string rs_eval(const std::string& expr);
// Runs a chunk; "" on success, else the error text.
std::string rs_run(const std::string& chunk);
double rs_num(const std::string& expr);

// A writer-made demo written to a private file and loaded onto the GPU,
// bound to the host API and handed to the scripts.
class LoadedDemo {
public:
    explicit LoadedDemo(const DwDemo& d);
    // A demo file that exists already (left in place afterwards).
    explicit LoadedDemo(const std::string& path);
    ~LoadedDemo();
    bool ok() const { return ok_; }
    Demo* demo() const { return demo_; }

private:
    void load(void);

    Demo* demo_ = nullptr;
    std::string path_;
    bool owns_file_ = true;
    bool ok_ = false;
};

// A private directory removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    void write(const std::string& rel, const std::string& text) const;

private:
    std::string path_;
};

std::string read_text_file(const std::string& path);

// A copy of the repository's scripts in <dir>/scripts and of its shaders in
// <dir>/shaders, for states that must see a changed script or shader.
void rs_copy_pipeline(const ScratchDir& dir);

// Renders global frame `frame` through on_render with the viewport w x h.
bool rs_render(float frame, int w, int h);
// RGB bytes of pixel (x, y) (bottom-left origin) of the bound read framebuffer.
std::vector<int> rs_pixel(int x, int y);

// Scene pieces shared by the tests.
float* rs_identity(float m[16]);
// One cube of half extent 1 at (0, 0, -5) in front of an identity camera.
DwDemo rs_cube_demo(void);

// A lit scene: the cube textured (base colour, tangent normal map, metallic
// and roughness maps), a triplanar cube, two point lights and an environment
// with a sun.
DwDemo rs_rich_demo(void);

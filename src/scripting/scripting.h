// The script host: the one LuaJIT state, the embedded script table and the
// global entry points the host calls. Main thread only. Every call made
// without a script state returns its neutral result.
#pragma once

#include <cstddef>

struct Demo;

// Development mode: main.lua from dir, dir/scripts, or next to the executable.
bool scripting_init_vm(const char* dir);
// Release mode: main.lua from the embedded table.
bool scripting_init_vm_embedded(void);
void scripting_shutdown(void);
// Development mode: every 0.5 s, one status read per file the scripts were
// loaded from or read; a changed script reloads the script state (a failed
// load keeps the running one), a changed file read through the host is
// offered to the scripts' on_file_changed first.
void scripting_check_reload(void);
// Adds a file the scripts read from disk to the development watch list
// (nothing in release mode).
void scripting_watch_file(const char* path);

// Embedded files ("scripts/main.lua", "shaders/mesh.vert", ...).
const unsigned char* scripting_embedded_lookup(const char* path, size_t* len);
// Writes every embedded file under `dir`, each whole or not at all; one line
// per file on stdout, one per failure on stderr. Returns the files written;
// `failed` (may be null) is increased by the files that were not.
int scripting_dump_embedded(const char* dir, int* failed);
const char* scripting_extract_embedded_temp(void);

// Entry points (script globals); each returns its neutral result without a
// state, without the global, or on a script error (scripting_entry.cpp).
bool scripting_init_gl(void);
void scripting_bind_demo(Demo* demo);
void scripting_update(float frame, float dt);
bool scripting_render(float frame, float aspect);
// How a frame the host renders with scripting_render_frame went.
enum ScriptingFrame {
    SCRIPTING_FRAME_DRAWN,      // on_render returned (its result is not looked at)
    SCRIPTING_FRAME_NO_ENTRY,   // no script state or no on_render: nothing drawn
    SCRIPTING_FRAME_FAILED,     // on_render raised an error; its line was printed
};
// Every frame the host renders itself (warm-up, verification, frame dump,
// capture, and the main loop's frame) goes through here: the play state's
// frame becomes `frame`, because the frame driver renders the play state's
// frame, and on_render gets the same frame and the aspect. A script error
// prints "<error_tag>: <message>" on stderr; a null tag reads "[lua] on_render".
ScriptingFrame scripting_render_frame(float frame, float aspect, const char* error_tag = nullptr);
void scripting_post_render(int w, int h);
void scripting_draw_loader(float progress, float fade);
void scripting_draw_refresh(float progress);
void scripting_draw_hud(const Demo* demo, float frame, bool paused, int w, int h);
void scripting_upload_waveform(const float* samples, int n);
// The flash check's failing spans for the HUD's strip lane: n pairs of global
// frames (first, last); n 0 clears them.
void scripting_upload_flash_spans(const float* pairs, int n);
float scripting_get_param(int i);
void scripting_set_param(int i, float v);
const char* scripting_param_name(int i);
const char* scripting_pair_name(int i);
void scripting_reset_params(void);
double scripting_bench_render(int frames);
void scripting_verify_frames(const Demo* demo);

// Development start in one call: VM, init_gl, demo hand-over, on_demo_loaded.
// Returns the result of the VM start.
bool scripting_init(Demo* demo, const char* dir);

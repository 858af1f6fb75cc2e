// The offline run modes: screenshot, frame dump and the extraction of the
// embedded files. (Verification and the benchmark are script passes, see
// scripting.h.)
#pragma once

#include <cstddef>
#include <string>

struct Demo;
struct RunRange;

// Reads the w x h off-screen output target (nivra_api_output_begin) as RGB
// bytes into `out` (w x h x 3 bytes), rows tightly packed, then flips the rows
// so that the top of the image comes first. False when no target of that size
// is there.
bool offline_read_frame(int w, int h, unsigned char* out);

// Renders frame `frame` into the w x h output target (nivra_api_output_begin
// made it), cleared to opaque black first, at the aspect w / h, through
// scripting_render_frame: the frame dump's and the capture's frames.
void offline_render_frame(float frame, int w, int h);

// Saves the frame in the output target as PNG, whole or not at all. Prints
// "Screenshot saved: ..." on success, "Failed to write <path>: <why>" on
// stderr on failure (the previous file is left as it was).
bool offline_screenshot(const char* path);

// Checks before any rendering that `dir` is an existing, writable directory;
// prints a line on stderr and returns false otherwise.
bool offline_dump_dir_ok(const char* dir);

// Renders the frames of `range` (whole frames: the command line refuses a
// fractional start for the dump) into memory and saves them as numbered BMP
// files in `dir` through the writer thread, holding at most `budget_bytes` of
// frames; the first file that cannot be written stops the dump. Returns the
// exit status: 1 when a frame could not be kept or written.
int offline_dump_frames(Demo* demo, const char* dir, const RunRange& range, size_t budget_bytes);

// --dumplua: writes the embedded scripts, shaders, demo, music, development
// executable and the launch scripts into the current directory, each file
// whole or not at all. Returns the exit status: 1 when any file could not be
// written (each named on stderr). The last line names a command that works
// in that directory (`program`: the name this player was started by).
int offline_extract(const char* program);

// The photosensitivity check's frames: the reduced size it renders at.
enum { FLASH_CHECK_W = 320, FLASH_CHECK_H = 180 };

// --flash-check: renders the frames of `range` into a w x h target of its own
// at the aspect w / h, checks them with the flash analysis and prints one
// "[flash] ..." line per failing span and a summary. The JSON report goes to
// `report_path` and `beside_path` (each null or empty for none), each whole
// or not at all. Returns the exit status: 1 when a span fails, a frame could
// not be rendered or a report could not be written.
int offline_flash_check(const Demo* demo, const RunRange& range, int w, int h, const char* report_path,
                        const char* beside_path);
// The report beside the demo that the development HUD shows: the demo's path
// with its extension replaced by ".flash.json" ("a/scene.demo" ->
// "a/scene.flash.json").
std::string offline_flash_report_beside(const std::string& demo_path);

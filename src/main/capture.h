// Video capture: every frame of the demo rendered offline, in order, and
// encoded with the demo's music into one video file.
//
// Three steps, all on the main thread: capture_check_output before the
// window exists (refuses what cannot work without rendering anything),
// capture_prepare once the demo and the scripts are loaded (checks the demo,
// decodes the music, opens the encoder), capture_run in place of the main
// loop. A refused capture leaves no file behind.
#pragma once

struct Demo;
struct LaunchOptions;

// The file's container and codecs, from its extension: .mp4 and .mkv get
// H.264 with AAC (mp4) or Opus (mkv), .webm VP9 with Opus.
enum CaptureContainer {
    CAPTURE_NONE = 0,
    CAPTURE_MP4,
    CAPTURE_MKV,
    CAPTURE_WEBM,
};
CaptureContainer capture_container_for(const char* path);

// Before the window: the extension, the encoders of the installed FFmpeg,
// the path's directory (existing and writable, the path not a directory), the
// frame rate (above 0, at most 1000), the quality (0..51) and the frame size
// the encoders take (capture_encoder_size_ok). Prints one line
// on stderr and returns false when the capture cannot be made.
bool capture_check_output(const LaunchOptions& opt);

// After the demo, before any of its frames is rendered: the demo must have
// loaded and hold at least one frame of the range (main/run_range.h: from
// --frame, --frames K of them or up to the demo's end). Takes the music of
// the run (main/capture_music.h: playback's samples, or the same music
// decoded here when playback has no device; none when there is no music),
// cut to the range, and opens the encoder on a private temporary file next
// to the target, catching SIGINT and SIGTERM from then on (capture_discard
// lets go of them). Prints one line on stderr and returns false on failure.
bool capture_prepare(const Demo* demo, bool demo_loaded, const LaunchOptions& opt);

// Renders the frames prepared, encodes them on the encoder thread with the
// music, renames the finished file into place and prints the final line.
// The window's close button, Escape, SIGINT, SIGTERM or the display going
// away (window/display_lost.h) stop it early, keeping the frames rendered
// so far; a second signal gives the file up and ends the
// process by that signal (main/capture_signal.h). Returns the exit status: 0
// when a file was written.
int capture_run(const LaunchOptions& opt);

// Drops a prepared capture (its temporary file included); harmless when
// nothing was prepared.
void capture_discard(void);

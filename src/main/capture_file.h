// The capture's output file as FFmpeg sees it: an I/O context on the
// descriptor of the private temporary file the capture created, never on a
// name, so that the file renamed into place at the end is the file written
// (a name swapped meanwhile cannot divert the video). The second pass some
// muxers make over their own output (MP4's "faststart") reads the same
// descriptor too.
#pragma once

struct AVFormatContext;
struct AVIOContext;

// Gives `format` an output context writing to `fd` (not taken over: the
// caller closes it after capture_file_close) and routes the muxer's own
// re-opening of its output to the same descriptor. False when memory runs out.
bool capture_file_attach(AVFormatContext* format, int fd);
// Flushes and frees the output context: 0, or the FFmpeg error of the first
// write that failed.
int capture_file_close(AVFormatContext* format);

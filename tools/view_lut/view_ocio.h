// Blender's display pipeline through OpenColorIO, as Blender builds it for
// the sRGB display: scene-linear "Linear" through a look (when not "None")
// into the look's result space, then the display's view. Exposure and gamma
// stay outside: the tonemap pass applies them around the table.
#pragma once

#include <string>

struct ViewOcio;

// Opens `config_path` and builds the processor for `view` ("Filmic",
// "Standard") with `look` (a name of VIEW_LUT_LOOKS). Null with a message
// on standard error when the configuration or a name is missing.
ViewOcio* view_ocio_open(const std::string& config_path, const char* view, const char* look);
// The pieces the table is made of (view_lut.h): "F" (Linear to Filmic Log),
// "C" (Filmic Log codes through the view), "G" (Filmic Log codes through
// `look` back to Linear).
ViewOcio* view_ocio_piece(const std::string& config_path, char piece, const char* look);
void view_ocio_close(ViewOcio* v);
// RGB in place, `count` pixels.
void view_ocio_apply(ViewOcio* v, float* rgb, int count);

// nivra-inspect FILE --at FRAME, and FILE --scene N --local FRAME: every
// animated value of one scene at one frame, as the player evaluates it.
#pragma once

#include <cstdio>

// True when the command line asks for an evaluation at a frame.
bool inspect_at_requested(int argc, char** argv);
// Reads the file and prints the values; returns the exit status (0 printed,
// 1 failed load or a strip naming a missing scene, 2 usage error).
int inspect_at_main(int argc, char** argv);

// The one-line synopsis with where the full list is (--help).
void inspect_print_usage_line(FILE* out);

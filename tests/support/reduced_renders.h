// The whole-demo renders under the sanitizers (NIVRA_REDUCED_RENDERS).
//
// llvmpipe tessellates on the CPU and grows its output buffer with a realloc
// every few patches. The sanitizers' realloc always moves the block to a
// fresh mapping, so a tessellated frame of the built-in demo spent nine
// tenths of its time copying memory inside the driver: most of a minute a
// frame, where the plain build takes about a second. These renders therefore draw with the
// untessellated mesh program, the one the scripts fall back to when the
// tessellated build does not compile. The scripts tessellate at level 1
// (each patch is its own triangle), so both programs put the same
// triangles on screen and the golden frames match either way. The
// tessellated draws stay under the sanitizers in the frame driver's tests,
// whose scenes are small.
#pragma once

// A Lua chunk for the script state, after init_gl: the frame driver picks
// the untessellated mesh program from then on. It fails loudly when the
// program table no longer has the entries it expects.
inline const char* reduced_renders_untessellated(void) {
    return "local s = require('gl').shaders\n"
           "assert(s.mesh ~= 0 and s.mesh_tess ~= nil, 'no mesh programs to choose from')\n"
           "s.mesh_tess = 0";
}

// One hidden window with an OpenGL 4.2+ core context, current for the whole
// test program (Xvfb and Mesa's llvmpipe in CI). GL tests assert on it: a
// missing display is a failure, never a silent skip.
#pragma once

bool test_gl_context(void);

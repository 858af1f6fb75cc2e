// One hidden window with an OpenGL 4.2+ core context, current for the whole
// test program (Xvfb and Mesa's llvmpipe in CI). GL tests assert on it: a
// missing display is a failure, never a silent skip.
#pragma once

bool test_gl_context(void);

// Runs `attempt` until it succeeds, at most five times a quarter second apart,
// with a line on stderr for each retry. A loaded shared machine has been seen
// to refuse one connection to a live Xvfb; a display that is really gone
// still fails after about a second.
bool test_retry_display(bool (*attempt)(void));

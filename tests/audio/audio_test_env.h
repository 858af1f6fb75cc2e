// Every audio test plays on SDL's dummy driver: no hardware, paced in real time.
#pragma once

#include <cstdlib>

inline void use_dummy_audio_driver(void) { setenv("SDL_AUDIODRIVER", "dummy", 1); }

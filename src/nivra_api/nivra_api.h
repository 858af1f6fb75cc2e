// The exported host API: every function the scripts bind by name through the
// LuaJIT FFI. Plain C types only; every index is checked here.
#pragma once

#include <cstdint>

struct Demo;

// The playback state shared with the scripts (declared there as NivraPlayState).
struct PlayState {
    float frame;         // global frame to show
    float paused_frame;  // frame held while paused
    int32_t paused;
    int32_t hud_visible;
    int32_t dev_mode;
    int32_t has_audio;
    float fps;
    int32_t selected_pair;
};
static_assert(sizeof(PlayState) == 32, "PlayState: eight 4-byte fields");
static_assert(__builtin_offsetof(PlayState, paused_frame) == 4, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, paused) == 8, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, hud_visible) == 12, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, dev_mode) == 16, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, has_audio) == 20, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, fps) == 24, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, selected_pair) == 28, "PlayState layout");

#define NIVRA_API extern "C" __attribute__((visibility("default")))

NIVRA_API void nivra_api_set_demo(Demo* demo);
NIVRA_API PlayState* nivra_get_play_state(void);
NIVRA_API double nivra_get_time(void);
NIVRA_API void nivra_request_quit(void);

// The demo the accessors read (null when none is bound). Host-internal.
Demo* nivra_api_demo(void);

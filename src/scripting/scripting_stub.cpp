// Placeholder until the LuaJIT host lands: a state that has no scripts.
#include "scripting/scripting.h"

#include "nivra_api/nivra_api.h"

// Answers the host's calls without running any script: both VM starts and scripting_init_gl report
// success, rendering reports false, and queries give zero or an empty string. Only
// scripting_bind_demo passes anything on.
bool scripting_init_vm(const char*) { return true; }
bool scripting_init_vm_embedded(void) { return true; }
void scripting_shutdown(void) {}
void scripting_check_reload(void) {}
// The length is cleared even though the result is null, matching what a failed lookup in the real
// table gives.
const unsigned char* scripting_embedded_lookup(const char*, size_t* len) {
    if (len) *len = 0;
    return nullptr;
}
int scripting_dump_embedded(const char*) { return 0; }
const char* scripting_extract_embedded_temp(void) { return ""; }
bool scripting_init_gl(void) { return true; }
// The demo still reaches the API layer, but no on_demo_loaded follows.
void scripting_bind_demo(Demo* demo) { nivra_api_set_demo(demo); }
void scripting_update(float, float) {}
bool scripting_render(float, float) { return false; }
void scripting_post_render(int, int) {}
void scripting_draw_loader(float, float) {}
void scripting_draw_refresh(float) {}
void scripting_draw_hud(const Demo*, float, bool, int, int) {}
void scripting_upload_waveform(const float*, int) {}
float scripting_get_param(int) { return 0.0f; }
void scripting_set_param(int, float) {}
const char* scripting_param_name(int) { return ""; }
const char* scripting_pair_name(int) { return ""; }
void scripting_reset_params(void) {}
double scripting_bench_render(int) { return 0.0; }
void scripting_verify_frames(const Demo*) {}

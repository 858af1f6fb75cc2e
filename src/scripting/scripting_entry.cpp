// The global entry points the host calls. Each checks for a state, skips a nil
// global silently, calls anything else in protected mode, prints one line on
// error and leaves the Lua stack as it found it.
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "nivra_api/api_frame_models.h"
#include "nivra_api/nivra_api.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

const int PARAM_NAME_LEN = 32;  // 31 characters kept
const int PAIR_NAME_LEN = 64;   // 63 characters kept
char g_param_name[PARAM_NAME_LEN];
char g_pair_name[PAIR_NAME_LEN];

// Pushes the global `name` and returns the state; null (nothing pushed) when
// there is no state or the global is nil.
lua_State* push_entry(const char* name) {
    lua_State* L = scripting_state();
    if (!L) return nullptr;
    lua_getglobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    return L;
}

// Protected call of the pushed entry; on error prints "[lua] name: msg" and
// pops the message. On success the `nres` results are on the stack.
bool call_entry(lua_State* L, const char* name, int nargs, int nres) {
    if (lua_pcall(L, nargs, nres, 0) == 0) return true;
    const char* msg = lua_tostring(L, -1);
    fprintf(stderr, "[lua] %s: %s\n", name, msg ? msg : "(non-string error)");
    lua_pop(L, 1);
    return false;
}

// Pushes on_render's two arguments and calls it; on error prints
// "<tag>: msg" (tag null: "[lua] on_render"). The result is left on the stack.
bool call_on_render(lua_State* L, float frame, float aspect, const char* tag) {
    lua_pushnumber(L, frame);
    lua_pushnumber(L, aspect);
    // Nothing changes the demo while the scripts render: the meshes' models
    // are evaluated once for all the frame's passes.
    nivra_api_frame_begin();
    if (!tag) {
        const bool ok = call_entry(L, "on_render", 2, 1);
        nivra_api_frame_end();
        return ok;
    }
    const bool ok = lua_pcall(L, 2, 1, 0) == 0;
    nivra_api_frame_end();
    if (ok) return true;
    const char* msg = lua_tostring(L, -1);
    fprintf(stderr, "%s: %s\n", tag, msg ? msg : "(non-string error)");
    lua_pop(L, 1);
    return false;
}

// Copies a string result into a fixed buffer; a non-string reads as empty.
const char* copy_name(lua_State* L, char* buf, size_t cap) {
    buf[0] = '\0';
    if (lua_type(L, -1) == LUA_TSTRING) snprintf(buf, cap, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
    return buf;
}

}  // namespace

bool scripting_init_gl(void) { return scripting_call_void("init_gl"); }

void scripting_bind_demo(Demo* demo) {
    nivra_api_set_demo(demo);
    scripting_call_void("on_demo_loaded");
}

void scripting_update(float frame, float dt) {
    lua_State* L = push_entry("on_update");
    if (!L) return;
    lua_pushnumber(L, frame);
    lua_pushnumber(L, dt);
    call_entry(L, "on_update", 2, 0);
}

bool scripting_render(float frame, float aspect) {
    lua_State* L = push_entry("on_render");
    if (!L || !call_on_render(L, frame, aspect, nullptr)) return false;
    const bool result = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return result;
}

ScriptingFrame scripting_render_frame(float frame, float aspect, const char* error_tag) {
    nivra_get_play_state()->frame = frame;
    lua_State* L = push_entry("on_render");
    if (!L) return SCRIPTING_FRAME_NO_ENTRY;
    if (!call_on_render(L, frame, aspect, error_tag)) return SCRIPTING_FRAME_FAILED;
    lua_pop(L, 1);
    return SCRIPTING_FRAME_DRAWN;
}

void scripting_post_render(int w, int h) {
    lua_State* L = push_entry("on_post_render");
    if (!L) return;
    lua_pushinteger(L, w);
    lua_pushinteger(L, h);
    call_entry(L, "on_post_render", 2, 0);
}

void scripting_draw_loader(float progress, float fade) {
    lua_State* L = push_entry("draw_loader");
    if (!L) return;
    lua_pushnumber(L, progress);
    lua_pushnumber(L, fade);
    call_entry(L, "draw_loader", 2, 0);
}

void scripting_draw_refresh(float progress) {
    lua_State* L = push_entry("draw_refresh");
    if (!L) return;
    lua_pushnumber(L, progress);
    call_entry(L, "draw_refresh", 1, 0);
}

void scripting_upload_waveform(const float* samples, int n) {
    if (!samples || n <= 0) return;
    lua_State* L = push_entry("upload_waveform");
    if (!L) return;
    // The script copies the floats before returning; the host may reuse them.
    lua_pushlightuserdata(L, const_cast<float*>(samples));
    lua_pushinteger(L, n);
    call_entry(L, "upload_waveform", 2, 0);
}

void scripting_upload_flash_spans(const float* pairs, int n) {
    lua_State* L = push_entry("upload_flash_spans");
    if (!L) return;
    // As the waveform: the script copies the pairs before returning.
    lua_pushlightuserdata(L, const_cast<float*>(pairs));
    lua_pushinteger(L, pairs ? n : 0);
    call_entry(L, "upload_flash_spans", 2, 0);
}

float scripting_get_param(int i) {
    lua_State* L = push_entry("get_param");
    if (!L) return 0.0f;
    lua_pushinteger(L, i);
    if (!call_entry(L, "get_param", 1, 1)) return 0.0f;
    const float v = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}

void scripting_set_param(int i, float v) {
    lua_State* L = push_entry("set_param");
    if (!L) return;
    lua_pushinteger(L, i);
    lua_pushnumber(L, v);
    call_entry(L, "set_param", 2, 0);
}

const char* scripting_param_name(int i) {
    lua_State* L = push_entry("param_name");
    if (!L) return "";
    lua_pushinteger(L, i);
    if (!call_entry(L, "param_name", 1, 1)) return "";
    return copy_name(L, g_param_name, sizeof g_param_name);
}

const char* scripting_pair_name(int i) {
    lua_State* L = push_entry("pair_name");
    if (!L) return "";
    lua_pushinteger(L, i);
    if (!call_entry(L, "pair_name", 1, 1)) return "";
    return copy_name(L, g_pair_name, sizeof g_pair_name);
}

void scripting_reset_params(void) { scripting_call_void("reset_params"); }

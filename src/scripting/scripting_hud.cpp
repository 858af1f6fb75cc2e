// The HUD information table handed to draw_hud: timeline, strips, camera cuts
// mapped onto the global timeline, and scene names.
#include <cstring>
#include <lua.hpp>
#include <cstdio>

#include "base/demo.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

// Builds one Lua table describing the current frame and passes it to the script's draw_hud in a
// protected call. scripting_draw_hud clamps the strip and scene counts once, so the helpers can
// index the demo's fixed arrays by them. Each helper expects the table under construction on top
// of the Lua stack and leaves it there, which the relative indices rely on. Without a state, a
// demo or the global, nothing is built.
int clamp_count(int32_t count, int cap) { return count < 0 ? 0 : (count > cap ? cap : count); }

void set_int(lua_State* L, const char* key, int v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, key);
}

void set_num(lua_State* L, const char* key, double v) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}

// Strip covering `frame` (start <= frame < end as floats) with the highest
// channel, the earlier one on equal channels; the same rule the renderer's
// timeline applies, so the HUD names the scene actually on screen.
int active_scene(const Demo* demo, float frame) {
    // Starting at -1 with a strict comparison means a strip on a negative channel is never chosen,
    // and -1 comes back when no strip covers the frame.
    int best_channel = -1;
    int scene = -1;
    const int n = clamp_count(demo->strip_count, DEMO_MAX_STRIPS);
    for (int i = 0; i < n; ++i) {
        const Strip& s = demo->strips[i];
        if (static_cast<float>(s.gstart) <= frame && frame < static_cast<float>(s.gend) &&
            s.channel > best_channel) {
            best_channel = s.channel;
            scene = s.scene;
        }
    }
    return scene;
}

void push_strips(lua_State* L, const Demo* demo, int strip_count) {
    lua_createtable(L, strip_count, 0);
    for (int i = 0; i < strip_count; ++i) {
        const Strip& s = demo->strips[i];
        lua_createtable(L, 0, 3);
        set_int(L, "global_start", s.gstart);
        set_int(L, "global_end", s.gend);
        set_int(L, "scene_index", s.scene);
        // Strips are numbered from 1 in Lua, while scene_index keeps the demo's zero-based value.
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "strips");
}

// The three parallel cut arrays, strip by strip, each scene's cuts in order.
void push_cuts(lua_State* L, const Demo* demo, int strip_count, int scene_count) {
    lua_newtable(L);  // cut_frames
    lua_newtable(L);  // cut_scene
    lua_newtable(L);  // cut_cam_names
    int n = 0;
    for (int i = 0; i < strip_count; ++i) {
        const Strip& s = demo->strips[i];
        if (s.scene < 0 || s.scene >= scene_count) continue;
        const Scene& scene = demo->scenes[s.scene];
        const int cuts = clamp_count(scene.cut_count, SCENE_MAX_CUTS);
        for (int c = 0; c < cuts; ++c) {
            // Moves a cut from scene time to global time: cut frame 120 in a strip with sstart 100
            // and gstart 500 lands on 520. It is kept only if the strip still runs there, so a
            // scene used by two strips can list the same cut twice.
            const float gf = static_cast<float>(scene.cut_frames[c]) -
                             static_cast<float>(s.sstart) + static_cast<float>(s.gstart);
            if (!(static_cast<float>(s.gstart) <= gf && gf < static_cast<float>(s.gend))) continue;
            ++n;
            lua_pushnumber(L, gf);
            // With the value pushed, the frames, scene and name tables sit at -4, -3 and -2; the
            // shared n keeps their entries aligned.
            lua_rawseti(L, -4, n);
            lua_pushinteger(L, s.scene);
            lua_rawseti(L, -3, n);
            lua_pushlstring(L, scene.cut_names[c], strnlen(scene.cut_names[c], CUT_NAME_LEN));
            lua_rawseti(L, -2, n);
        }
    }
    // Each setfield pops the top array, so the information table moves from -4 to -3 to -2; the
    // order must mirror the creation order.
    lua_setfield(L, -4, "cut_cam_names");
    lua_setfield(L, -3, "cut_scene");
    lua_setfield(L, -2, "cut_frames");
}

void push_scene_names(lua_State* L, const Demo* demo, int scene_count) {
    lua_createtable(L, 0, scene_count);
    for (int i = 0; i < scene_count; ++i) {
        const char* name = demo->scenes[i].name;
        lua_pushlstring(L, name, strnlen(name, SCENE_NAME_LEN));
        // Keys start at 0 here, so a strip's scene_index looks up its name directly.
        lua_rawseti(L, -2, i);
    }
    lua_setfield(L, -2, "scene_names");
}

}  // namespace

void scripting_draw_hud(const Demo* demo, float frame, bool paused, int w, int h) {
    lua_State* L = scripting_state();
    if (!L || !demo) return;
    lua_getglobal(L, "draw_hud");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int strip_count = clamp_count(demo->strip_count, DEMO_MAX_STRIPS);
    const int scene_count = clamp_count(demo->scene_count, DEMO_MAX_SCENES);

    lua_createtable(L, 0, 14);
    set_num(L, "frame", frame);
    set_int(L, "frame_start", demo->frame_start);
    set_int(L, "frame_end", demo->frame_end);
    set_num(L, "fps", demo->fps > 0.0f ? demo->fps : 24.0f);
    lua_pushboolean(L, paused ? 1 : 0);
    lua_setfield(L, -2, "paused");
    set_int(L, "win_w", w);
    set_int(L, "win_h", h);
    set_int(L, "active_scene_idx", active_scene(demo, frame));
    push_strips(L, demo, strip_count);
    push_cuts(L, demo, strip_count, scene_count);
    push_scene_names(L, demo, scene_count);

    // The call consumes the function and the table either way; only an error leaves a message to
    // pop.
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* msg = lua_tostring(L, -1);
        fprintf(stderr, "[lua] draw_hud: %s\n", msg ? msg : "(non-string error)");
        lua_pop(L, 1);
    }
}

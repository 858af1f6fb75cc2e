/*
 * Builds small demos with known motion and reads the rendered textures back as floats. Scenes are
 * appended to a demo from base_demo and refer to its meshes by index. After a render, texture
 * names come from the Lua state through lua_number and the pixels from OpenGL, so the read-backs
 * need a running script state and a current GL context.
 */
#include "mb_fixture.h"

#include <GL/glew.h>

#include <cmath>
#include <lua.hpp>

#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace mb_test {

namespace {

// Shared by the scenes and px_per_unit_at_5, so that expected pixel distances match what is
// rendered.
const float SCENE_FOV = 0.8f;

// Pool mesh 0: a 1 x 1 quad facing +Z; mesh 1: a 3 x 2 one; mesh 2: 20 x 20.
DwMesh quad_mesh(float hw, float hh) {
    DwMesh mesh;
    mesh.mode = 0;
    DwGeom g;
    const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (const auto& c : corners) {
        DwVertex v;
        v.pos[0] = c[0];
        v.pos[1] = c[1];
        g.vertices.push_back(v);
    }
    // Two triangles sharing the diagonal 0-2, both counter-clockwise seen from +Z.
    g.indices = {0, 1, 2, 0, 2, 3};
    mesh.geoms.push_back(g);
    return mesh;
}

DwObject flat(uint32_t mesh, float grey) {
    DwObject o = dw_object(mesh);
    o.materials[0].color_keys = {{0, {grey, grey, grey, 1}}};
    return o;
}

DwScene& new_scene(DwDemo* d, const Shutter& mb) {
    DwScene& s = dw_add_scene(d, "mb");
    s.fov = SCENE_FOV;
    s.mb.enabled = uint8_t(mb.enabled);
    s.mb.steps = uint16_t(mb.steps);
    s.mb.shutter = mb.shutter;
    s.mb.position = uint8_t(mb.position);
    s.mb.bleed_bias = mb.bleed_bias;
    s.mb.max_pixels = mb.max_pixels;
    return s;
}

float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// The window's height covers 2 * tan(0.4) * 5, about 4.23 units, at depth 5.
double px_per_unit_at_5(void) { return render_test::WIN_H / (2.0 * std::tan(SCENE_FOV * 0.5) * 5.0); }

DwDemo base_demo(void) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = 200;
    // The order matters: flat() is given these positions as mesh numbers.
    d.meshes = {quad_mesh(0.5f, 0.5f), quad_mesh(1.5f, 1.0f), quad_mesh(10, 10)};
    return d;
}

DwScene& add_moving_quad_scene(DwDemo* d, const Shutter& mb, float speed) {
    DwScene& s = new_scene(d, mb);
    s.camera.keys = {dw_key_from_matrix(0, identity)};
    DwObject wall = flat(2, 0.1f);
    wall.track.keys = {dw_key(0, 0, 0, -8)};
    DwObject quad = flat(1, 0.9f);
    // 20 * speed units in 20 frames: at speed 0.6, x runs from -6 to 6 and passes 0 at frame 10.
    quad.track.keys = {dw_key(0, -10 * speed, 0, -5), dw_key(20, 10 * speed, 0, -5)};
    // The quad must stay second: a test swaps its mesh through objects[1].
    s.objects = {wall, quad};
    return s;
}

DwScene& add_pan_scene(DwDemo* d, const Shutter& mb, float speed) {
    DwScene& s = new_scene(d, mb);
    // Keyed cameras store view matrices: a camera at +x has translation -x.
    float v0[16], v1[16];
    for (int i = 0; i < 16; ++i) v0[i] = v1[i] = identity[i];
    v0[12] = 10 * speed;
    v1[12] = -10 * speed;
    s.camera.keys = {dw_key_from_matrix(0, v0), dw_key_from_matrix(20, v1)};
    DwObject left = flat(2, 0.1f), right = flat(2, 0.9f);
    // The camera is at x = 0 at frame 10: the walls meet in the window's middle.
    left.track.keys = {dw_key(0, -10, 0, -5)};
    // The walls are 20 units wide, so centres at -10 and 10 make their edges touch at x = 0.
    right.track.keys = {dw_key(0, 10, 0, -5)};
    s.objects = {left, right};
    return s;
}

double lua_number(const std::string& expr) {
    lua_State* L = scripting_state();
    if (!L) return -1;
    const std::string chunk = "return " + expr;
    // A failed load or call leaves one error message on the stack; popping it keeps the stack
    // balanced. An expression that is not a number yields 0, not -1.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=mb_test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        lua_pop(L, 1);
        return -1;
    }
    const double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

std::vector<float> read_rgba(unsigned tex, int* w, int* h) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    std::vector<float> px(size_t(*w) * *h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

std::vector<float> read_velocity(int* w, int* h) {
    const unsigned tex = unsigned(lua_number("require('gl').res.hdr_velocity"));
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    // Two floats per pixel, so pixel (x, y) starts at (y * w + x) * 2.
    std::vector<float> px(size_t(*w) * *h * 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

unsigned resolved_tex(void) {
    // The index is worked out anew on each call, so call this after the render of interest.
    return unsigned(lua_number("require('gl').res.taau_history[require('taau').history_write_lua_idx(require('gl').res)]"));
}

unsigned blurred_tex(void) { return unsigned(lua_number("require('gl').res.mb_tex")); }

// The value is pasted into Lua source and outlasts the render, so callers put "nil" back.
void set_user_switch(const char* value) { render_test::lua(std::string("require('motion_blur').user_enabled = ") + value); }

}  // namespace mb_test

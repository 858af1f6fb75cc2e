// Every exported function that takes a pointer, called from Lua with nil in
// each pointer position, on a loaded demo (so the calls get past their index
// checks) and with a GL program in use (so the GL wrappers reach the driver).
// A script bug must not take the host down: the call does nothing (outputs
// keep what they held) or returns its neutral value.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "lua_harness.h"
#include "nivra_api/api_gl.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"
#include "window/window.h"

namespace {

// Each uniform feeds gl_Position, so the linker keeps it active and LOC hands out a real location.
// An unused one would be dropped, its lookup would give -1, and GL ignores uploads to -1, so its
// nil row would prove nothing. Reading element 1 of u_v3a and u_f keeps both arrays two elements
// long, the count their rows pass.
const char* const kVert =
    "#version 330 core\nlayout(location = 0) in vec3 p;\nuniform mat4 u_m;\nuniform vec3 u_v3;\n"
    "uniform vec3 u_v3a[2];\nuniform float u_f[2];\n"
    "void main() { gl_Position = u_m * vec4(p + u_v3 + u_v3a[1] + vec3(u_f[1]), 1.0); }\n";
// The output is u_v4 itself, which keeps that uniform active for its nil row in the same way.
const char* const kFrag =
    "#version 330 core\nuniform vec4 u_v4;\nout vec4 o;\nvoid main() { o = u_v4; }\n";

// One call and the text it must return. The result comes back through tostring(), so numbers and
// booleans are compared as strings, and a Lua error arrives as "error: ..." and fails the row.
struct Row {
    // Empty when ffi_decls already declares the function; otherwise it is handed to ffi.cdef
    // before the call.
    const char* decl;  // the host's declaration, for functions the shared declarations leave out
    // Runs as the body of a Lua function after kHelpers, so it can use f, i32, kept, I, LOC and
    // PROG.
    const char* call;  // Lua statements ending in a return
    // Joined results read left to right: "00kept" is two failed inversions followed by an
    // untouched output, and "writtenwritten" means each light output was filled by the call in
    // which only the other one was nil.
    const char* expected;
};

// Lua helpers: arrays filled with 7 and a check that nothing was written.
const char* const kHelpers =
    "local function f(n) local a = ffi.new('float[?]', n); for i = 0, n - 1 do a[i] = 7 end; return a end "
    "local function i32(n) local a = ffi.new('int[?]', n); for i = 0, n - 1 do a[i] = 7 end; return a end "
    "local function kept(a, n) for i = 0, n - 1 do if a[i] ~= 7 then return 'written' end end; return 'kept' end "
    "local I = f(16); C.nivra_mat4_identity(I) "
    "local LOC = function(n) return C.nivra_gl_get_uniform_loc(PROG, n) end ";

// The rows run in order on one bound demo and one GL program, so what a row changes is still there
// for the next. Outputs start at 7, which tells a neutral value from an untouched array: colour
// keys given as nil still write white, so the row expects "11", while a matrix product with a nil
// input must leave all sixteen sevens.
const Row kRows[] = {
    // matrices
    {"", "C.nivra_mat4_identity(nil) return 'ok'", "ok"},
    {"", "local o = f(16); C.nivra_mat4_multiply(nil, I, I); C.nivra_mat4_multiply(o, nil, I); "
         "C.nivra_mat4_multiply(o, I, nil) return kept(o, 16)", "kept"},
    {"", "local o = f(16); return C.nivra_mat4_invert(nil, I) .. C.nivra_mat4_invert(o, nil) .. kept(o, 16)", "00kept"},
    {"", "C.nivra_mat4_perspective(nil, 1, 1, 0.1, 10) return 'ok'", "ok"},
    {"", "C.nivra_mat4_ortho(nil, -1, 1, -1, 1, 0.1, 10) return 'ok'", "ok"},
    {"", "local o, v = f(16), f(3); C.nivra_mat4_look_at(nil, v, v, v); C.nivra_mat4_look_at(o, nil, v, v); "
         "C.nivra_mat4_look_at(o, v, nil, v); C.nivra_mat4_look_at(o, v, v, nil) return kept(o, 16)", "kept"},
    // key tracks and animation
    {"", "local o = f(16); C.nivra_interpolate_keys(nil, 3, 1, o); C.nivra_interpolate_keys(f(17), 1, 1, nil) "
         "return o[0] .. o[15]", "00"},
    {"", "local o = f(4); C.nivra_interpolate_color_keys(nil, 3, 1, o); "
         "C.nivra_interpolate_color_keys(f(5), 1, 1, nil) return o[0] .. o[3]", "11"},
    {"", "C.nivra_cam_interpolate(0, 1, nil) return 'ok'", "ok"},
    {"", "local p, c = f(3), f(3); C.nivra_light_interpolate(0, 0, 1, nil, c); "
         "C.nivra_light_interpolate(0, 0, 1, p, nil); C.nivra_light_interpolate(0, 0, 1, nil, nil) "
         "return kept(p, 3) .. kept(c, 3)", "writtenwritten"},
    {"", "C.nivra_mesh_model(0, 0, 1, nil) return 'ok'", "ok"},
    {"", "C.nivra_mesh_position(0, 0, 1, nil) return 'ok'", "ok"},
    {"", "C.nivra_mesh_color(0, 0, 1, nil) return 'ok'", "ok"},
    {"", "return tostring(C.nivra_mesh_frustum_cull(0, 0, 1, nil))", "false"},
    {"", "return C.nivra_mesh_geom(0, 0, 1, nil) >= 0", "true"},
    {"", "local o = f(3); C.nivra_mesh_triplanar_bbox(0, 0, nil, o); C.nivra_mesh_triplanar_bbox(0, 0, o, nil) "
         "C.nivra_mesh_triplanar_bbox(0, 0, nil, nil) return 'ok'", "ok"},
    {"", "return C.nivra_mesh_scalar(0, 0, nil, 2.5, 1)", "2.5"},
    {"", "return C.nivra_scene_scalar(0, nil, 2.5, 1)", "2.5"},
    // scene, timeline, environment
    {"", "local a = i32(5); C.nivra_get_strip(0, nil, nil, nil, nil, nil); "
         "C.nivra_get_strip(0, a, nil, a + 1, nil, a + 2) return a[0]", "0"},
    {"", "C.nivra_env_sun_dir(0, nil) C.nivra_env_sun_color(0, nil) return 'ok'", "ok"},
    {"", "C.nivra_env_bg_transform(0, nil) C.nivra_env_light_transform(0, nil) return 'ok'", "ok"},
    // window, input, audio, files
    {"void nivra_mouse_pos(double* x, double* y);", "C.nivra_mouse_pos(nil, nil) return 'ok'", "ok"},
    {"void nivra_get_window_pos(int* x, int* y);", "C.nivra_get_window_pos(nil, nil) return 'ok'", "ok"},
    {"void nivra_get_window_size(int* w, int* h);", "C.nivra_get_window_size(nil, nil) return 'ok'", "ok"},
    {"void nivra_get_window_size_pixels(int* w, int* h);",
     "C.nivra_get_window_size_pixels(nil, nil) return 'ok'", "ok"},
    {"int nivra_audio_get_pcm(const short** pcm, int* frames, int* channels, int* sample_rate);",
     "return C.nivra_audio_get_pcm(nil, nil, nil, nil)", "0"},
    {"", "return C.nivra_read_file(nil, nil) == nil", "true"},
    {"", "C.nivra_free(nil) return 'ok'", "ok"},
    // shaders and GL wrappers
    {"", "return C.nivra_shader_compile(nil, nil)", "0"},
    {"", "return C.nivra_shader_compile_tess(nil, nil, nil, nil)", "0"},
    {"", "return C.nivra_gl_get_uniform_loc(PROG, nil)", "-1"},
    {"", "C.nivra_gl_uniform1fv(LOC('u_f'), 2, nil) return 'ok'", "ok"},
    {"", "C.nivra_gl_uniform3fv(LOC('u_v3'), nil) return 'ok'", "ok"},
    {"", "C.nivra_gl_uniform3fv_array(LOC('u_v3a'), 2, nil) return 'ok'", "ok"},
    {"", "C.nivra_gl_uniform4fv(LOC('u_v4'), nil) return 'ok'", "ok"},
    {"", "C.nivra_gl_uniform_matrix4fv(LOC('u_m'), nil) return 'ok'", "ok"},
    {"void nivra_gl_tex_parameterfv(unsigned pname, const float* v);",
     "C.nivra_gl_tex_parameterfv(0x1004, nil) return 'ok'", "ok"},  // GL_TEXTURE_BORDER_COLOR
    {"void nivra_gl_draw_buffers(int n, const unsigned* bufs);", "C.nivra_gl_draw_buffers(1, nil) return 'ok'", "ok"},
    {"void nivra_gl_get_viewport(int* vp);", "C.nivra_gl_get_viewport(nil) return 'ok'", "ok"},
    {"void nivra_gl_tex_image_2d_data(unsigned target, int level, int internal, int w, int h, unsigned fmt, "
     "unsigned type, const void* data);",
     "C.nivra_gl_tex_image_2d_data(0x0DE1, 0, 0x8058, 4, 4, 0x1908, 0x1401, nil) return 'ok'", "ok"},
    {"void nivra_gl_tex_sub_image_2d(unsigned target, int level, int x, int y, int w, int h, unsigned fmt, "
     "unsigned type, const void* data);",
     "C.nivra_gl_tex_sub_image_2d(0x0DE1, 0, 0, 0, 4, 4, 0x1908, 0x1401, nil) return 'ok'", "ok"},
    {"", "C.nivra_instance_buffer_upload(nil, 4096) return 'ok'", "ok"},
    // last: nil unbinds the demo (a valid use)
    {"typedef struct Demo Demo; void nivra_api_set_demo(Demo* demo);", "C.nivra_api_set_demo(nil) return C.nivra_get_scene_count()", "0"},
};

// Gives index 0 something to refer to wherever the rows look up a mesh, object, scene scalar,
// light or strip. Without these entries a call could return at its index check and never meet the
// nil pointer.
DwDemo demo_with_everything(void) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& s = dw_add_scene(&d, "s");
    DwObject o = dw_object(0);
    // Two keys, at 0 and 10, put the rows' frame 1 between them, so the track has to be blended
    // and not just copied from a single key.
    o.track.keys = {dw_key(0, 0, 0, 0), dw_key(10, 1, 0, 0)};
    o.materials[0].color_keys = {{0, {1, 0, 0, 1}}, {10, {0, 1, 0, 1}}};
    s.objects.push_back(o);
    s.scalars.push_back({"x", {{0, 1.0f}}});
    s.camera.keys = {dw_key(0, 0, 0, 5), dw_key(10, 0, 0, 6)};
    DwLight light;
    light.track.keys = {dw_key(0, 1, 2, 3)};
    s.lights.push_back(light);
    // The leading 0 is the scene, which the nivra_get_strip row reads back in place of the 7 its
    // array started with.
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

}  // namespace

// Builds the demo in memory, binds it, sets up a program and a texture, then runs each row in a
// fresh Lua state. A crash in any call ends the whole test program, so reaching the comparison is
// already half of the check.
TEST(ApiNull, EveryPointerTakingFunctionSurvivesNil) {
    testing::internal::CaptureStdout();
    // The window brings the GL context that the shader, texture and uniform calls below depend on,
    // so it has to come first.
    ASSERT_TRUE(window_init(64, 64, "nivra", false, 0));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(demo_with_everything(), &bytes));
    Demo* demo = demo_alloc();
    ASSERT_TRUE(demo_read(demo, bytes.data(), bytes.size(), "null.demo", nullptr));
    testing::internal::GetCapturedStdout();
    nivra_api_set_demo(demo);
    const unsigned prog = nivra_shader_compile(kVert, kFrag);
    ASSERT_NE(prog, 0u);
    // Uniform uploads act on the program in use. With none in use GL would reject them before
    // looking at the data pointer.
    glUseProgram(prog);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A null image still allocates the 4x4 storage, which gives the nil sub-image row a texture of
    // matching size to update.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    for (const Row& r : kRows) {
        // PROG has to be declared before the helpers, because LOC captures it as a local; declared
        // later, the name inside LOC would mean an undefined global.
        std::string code = std::string("local PROG = ") + std::to_string(prog) + " ";
        // pcall keeps an error from cdef from ending the snippet. A function that is still
        // undeclared then fails at the call itself, which the comparison shows.
        if (r.decl[0]) code += std::string("pcall(ffi.cdef, [[") + r.decl + "]]) ";
        code += kHelpers;
        code += r.call;
        // Messages a call prints about its nil argument are taken and dropped; only the returned
        // text is judged.
        testing::internal::CaptureStderr();
        const std::string got = lua_eval(code);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, r.expected) << r.call;
        // GL can hold several error flags and returns one for each query, so the loop reads until
        // none is left. Errors are allowed here and are not carried into the next row.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    glDeleteTextures(1, &tex);
    glUseProgram(0);
    nivra_shader_delete(prog);
    // The last row has already unbound the demo, but the API must not hold this pointer once the
    // demo is freed, whatever that row did. The window closes last because the deletions above
    // need its context.
    nivra_api_set_demo(nullptr);
    demo_unload(demo);
    demo_free(demo);
    window_shutdown();
}

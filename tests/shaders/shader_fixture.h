// Helpers for the shader tests: programs compiled from the files in
// shaders/ through the host's compiler, float render targets read back to
// the CPU, full-screen and instanced mesh draws built by hand.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shader_test {

// The text of shaders/<name> in the source tree; empty when missing.
std::string shader_source(const char* name);
// Program from vertex and fragment files (tess stages when given); 0 on
// failure (the compiler prints the log).
GLuint program(const char* vert, const char* frag);
GLuint program_tess(const char* vert, const char* tcs, const char* tes, const char* frag);

// An FBO with RGBA32F colour 0, RG32F colour 1 and a 32-bit float depth
// buffer, cleared to zero colour and depth 1 by begin().
struct Target {
    int w = 0, h = 0;
    GLuint fbo = 0, color = 0, velocity = 0, depth = 0;
    void create(int width, int height);
    void begin(const float clear[4] = nullptr);
    // RGBA of colour 0 at pixel (x, y), y counted from the bottom row.
    std::vector<float> color_at(int x, int y) const;
    std::vector<float> velocity_at(int x, int y) const;
    void destroy();
};

// A 2D float texture of w x h RGBA texels (row 0 at the bottom).
GLuint float_texture(int w, int h, const std::vector<float>& rgba, GLenum filter = GL_NEAREST,
                     GLenum internal = GL_RGBA32F);
// A cube map whose six faces hold one RGB colour (size x size, RGB32F),
// with `levels` mip levels of the same colour.
GLuint uniform_cube(float r, float g, float b, int size = 4, int levels = 1);

void draw_fullscreen(GLuint prog);

// 13 floats per vertex: position, normal, uv, vertex index, tangent.
struct Vertex {
    float pos[3], normal[3], uv[2], index, tangent[4];
};
// 32 floats: model columns, colour, previous model rows 0-2.
struct Instance {
    float model[16];
    float color[4];
    float prev_rows[12];
};
Instance instance_at(const float model[16], const float color[4]);
void identity(float m[16]);

// A vertex array of the mesh layout (locations 0-5 from one buffer, the
// previous position aliasing the position, 8-15 from an instance buffer).
struct Mesh {
    GLuint vao = 0, vbo = 0, ebo = 0, inst = 0;
    int index_count = 0, instance_count = 0;
    void create(const std::vector<Vertex>& verts, const std::vector<unsigned>& indices,
                const std::vector<Instance>& instances);
    void draw() const;
    void draw_patches() const;
    void destroy();
};
// A quad in the z = 0 plane from (-s, -s) to (s, s), normal +z, uv (0,0) at
// (-s, -s), tangent +x.
Mesh quad_mesh(float s, const std::vector<Instance>& instances);

void set_mat4(GLuint prog, const char* name, const float m[16]);
void set_int(GLuint prog, const char* name, int v);
void set_float(GLuint prog, const char* name, float v);
void set_vec2(GLuint prog, const char* name, float x, float y);
void set_vec3(GLuint prog, const char* name, float x, float y, float z);

// Binds 1x1 white textures on every unit the mesh program reads, as the
// frame driver does, and points the samplers at them.
void bind_mesh_defaults(GLuint prog);

}  // namespace shader_test

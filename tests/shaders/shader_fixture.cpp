/*
 * Turns shader files into programs and supplies the targets, textures, meshes and uniforms to run
 * them with. A test builds a program, sets its uniforms, calls begin() on a Target to bind and
 * clear it, draws, and reads single pixels back as floats. Mesh tests also call
 * bind_mesh_defaults() before drawing so that the samplers have textures. GL objects are plain
 * names without destructors: callers delete what they create, while a few shared ones are kept in
 * function statics for the whole run.
 */
#include "shader_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nivra_api/nivra_api.h"
#include "scene_math/env_brdf.h"

namespace shader_test {

std::string shader_source(const char* name) {
    // Binary mode hands the bytes over unchanged, without newline translation.
    std::ifstream in(std::string(NIVRA_SOURCE_DIR) + "/shaders/" + name, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A missing file and an empty one look the same here: both give 0 before the compiler is called.
GLuint program(const char* vert, const char* frag) {
    const std::string v = shader_source(vert), f = shader_source(frag);
    if (v.empty() || f.empty()) return 0;
    return nivra_shader_compile(v.c_str(), f.c_str());
}

GLuint program_tess(const char* vert, const char* tcs, const char* tes, const char* frag) {
    const std::string v = shader_source(vert), c = shader_source(tcs), e = shader_source(tes),
                      f = shader_source(frag);
    if (v.empty() || c.empty() || e.empty() || f.empty()) return 0;
    return nivra_shader_compile_tess(v.c_str(), c.c_str(), e.c_str(), f.c_str());
}

// Builds three textures in one loop, pairing the arrays by index: 0 colour, 1 velocity, 2 depth.
// Call destroy() before creating again, since the old names are overwritten.
void Target::create(int width, int height) {
    w = width;
    h = height;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLuint* texs[3] = {&color, &velocity, &depth};
    const GLenum internal[3] = {GL_RGBA32F, GL_RG32F, GL_DEPTH_COMPONENT32F};
    const GLenum format[3] = {GL_RGBA, GL_RG, GL_DEPTH_COMPONENT};
    const GLenum attach[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_DEPTH_ATTACHMENT};
    for (int i = 0; i < 3; ++i) {
        glGenTextures(1, texs[i]);
        glBindTexture(GL_TEXTURE_2D, *texs[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, internal[i], w, h, 0, format[i], GL_FLOAT, nullptr);
        // The default minifying filter expects mipmaps, and these textures have one level, so
        // sampling them would otherwise count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, attach[i], GL_TEXTURE_2D, *texs[i], 0);
    }
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer writes to colour attachment 0 alone. Without this call the shader's second
    // output, the motion vectors, would be dropped.
    glDrawBuffers(2, bufs);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Leaves the framebuffer bound, so the draw must follow before anything else binds another. A null
// clear means zero in all four channels.
void Target::begin(const float clear[4]) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    const float zero[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, clear ? clear : zero);
    // Velocity is cleared to zero even when the caller picks a clear colour, so untouched pixels
    // read as unmoving.
    glClearBufferfv(GL_COLOR, 1, zero);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear honours the depth mask, so writing has to be enabled before the depth clear below.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Binds the read framebuffer and leaves it bound; the draw binding is untouched. The read buffer
// is selected on each call because velocity_at() changes it on the same framebuffer.
std::vector<float> Target::color_at(int x, int y) const {
    std::vector<float> px(4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, px.data());
    return px;
}

std::vector<float> Target::velocity_at(int x, int y) const {
    std::vector<float> px(2);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glReadPixels(x, y, 1, 1, GL_RG, GL_FLOAT, px.data());
    return px;
}

// Clearing the names makes a repeated call harmless, as GL ignores 0 when deleting.
void Target::destroy() {
    glDeleteFramebuffers(1, &fbo);
    const GLuint t[3] = {color, velocity, depth};
    glDeleteTextures(3, t);
    fbo = color = velocity = depth = 0;
}

// Expects w * h * 4 floats whatever the internal format: an 8x8 RG32F texture still reads 256
// values. The new texture stays bound on the active unit.
GLuint float_texture(int w, int h, const std::vector<float>& rgba, GLenum filter, GLenum internal) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return tex;
}

GLuint uniform_cube(float r, float g, float b, int size, int levels) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
    for (int level = 0; level < levels; ++level) {
        // Halves the size per level and stops at 1: size 4 gives 4, 2, 1, and a fourth level would
        // stay at 1 where the shift yields 0.
        const int s = std::max(1, size >> level);
        std::vector<float> px(s * s * 3);
        for (int i = 0; i < s * s; ++i) {
            px[i * 3] = r;
            px[i * 3 + 1] = g;
            px[i * 3 + 2] = b;
        }
        for (int f = 0; f < 6; ++f)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, level, GL_RGB32F, s, s, 0, GL_RGB, GL_FLOAT,
                         px.data());
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER,
                    levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default maximum level is 1000. Without this limit, mipmap filtering would treat a chain
    // that ends before 1x1 as incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return tex;
}

// Draws one triangle without any vertex data, so the vertex shader has to derive positions from
// the vertex number. The program stays in use afterwards.
void draw_fullscreen(GLuint prog) {
    static GLuint vao = 0;
    if (!vao) glGenVertexArrays(1, &vao);
    glUseProgram(prog);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

void identity(float m[16]) {
    // The diagonal of a 4x4 matrix sits at indices 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Instance instance_at(const float model[16], const float color[4]) {
    Instance in{};
    memcpy(in.model, model, sizeof in.model);
    memcpy(in.color, color, sizeof in.color);
    // Copies the first three rows of the column-major model, so the instance counts as not having
    // moved since the last frame. The x translation, model[12], lands in prev_rows[3].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) in.prev_rows[r * 4 + c] = model[c * 4 + r];
    return in;
}

void Mesh::create(const std::vector<Vertex>& verts, const std::vector<unsigned>& indices,
                  const std::vector<Instance>& instances) {
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, verts.size() * sizeof(Vertex), verts.data(), GL_STATIC_DRAW);
    const GLint sizes[5] = {3, 3, 2, 1, 4};
    // Offsets are counted in floats and add up the sizes before them; the last, 9 + 4, reaches the
    // 13 floats of a Vertex.
    const int offsets[5] = {0, 3, 6, 8, 9};
    for (int i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsets[i] * sizeof(float)));
    }
    // The attribute calls capture the buffer bound at that moment, so this one must come before
    // the instance buffer is bound.
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glGenBuffers(1, &ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 4, indices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &inst);
    glBindBuffer(GL_ARRAY_BUFFER, inst);
    glBufferData(GL_ARRAY_BUFFER, instances.size() * sizeof(Instance), instances.data(), GL_STATIC_DRAW);
    // Eight vec4 attributes cover the 32 floats of an Instance: 8-11 the model columns, 12 the
    // colour, 13-15 the previous rows. Divisor 1 advances them once per instance instead of per
    // vertex.
    for (int i = 0; i < 8; ++i) {
        glEnableVertexAttribArray(8 + i);
        glVertexAttribPointer(8 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(i * 4 * sizeof(float)));
        glVertexAttribDivisor(8 + i, 1);
    }
    // The index buffer binding belongs to the vertex array, so the array is unbound first and
    // keeps it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    index_count = static_cast<int>(indices.size());
    instance_count = static_cast<int>(instances.size());
}

// Uses whatever program is current, so the caller selects it first.
void Mesh::draw() const {
    glBindVertexArray(vao);
    glDrawElementsInstanced(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, nullptr, instance_count);
    glBindVertexArray(0);
}

// Sends the same indices as three-vertex patches, which requires a current program with
// tessellation stages.
void Mesh::draw_patches() const {
    glBindVertexArray(vao);
    glPatchParameteri(GL_PATCH_VERTICES, 3);
    glDrawElementsInstanced(GL_PATCHES, index_count, GL_UNSIGNED_INT, nullptr, instance_count);
    glBindVertexArray(0);
}

void Mesh::destroy() {
    glDeleteVertexArrays(1, &vao);
    const GLuint b[3] = {vbo, ebo, inst};
    glDeleteBuffers(3, b);
    vao = vbo = ebo = inst = 0;
}

// Both triangles wind counter-clockwise seen from +z. The caller owns the returned mesh and must
// call destroy(); copies share the same GL names.
Mesh quad_mesh(float s, const std::vector<Instance>& instances) {
    std::vector<Vertex> v(4);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i] = Vertex{{corners[i][0] * s, corners[i][1] * s, 0},
                      {0, 0, 1},
                      {(corners[i][0] + 1) * 0.5f, (corners[i][1] + 1) * 0.5f},
                      static_cast<float>(i),
                      {1, 0, 0, 1}};
    }
    Mesh m;
    m.create(v, {0, 1, 2, 0, 2, 3}, instances);
    return m;
}

// Takes column-major data, so no transpose. These setters need no bound program, and a name the
// program lacks gives location -1, which GL silently ignores; a misspelt name therefore raises no
// error.
void set_mat4(GLuint prog, const char* name, const float m[16]) {
    glProgramUniformMatrix4fv(prog, glGetUniformLocation(prog, name), 1, GL_FALSE, m);
}
void set_int(GLuint prog, const char* name, int v) {
    glProgramUniform1i(prog, glGetUniformLocation(prog, name), v);
}
void set_float(GLuint prog, const char* name, float v) {
    glProgramUniform1f(prog, glGetUniformLocation(prog, name), v);
}
void set_vec2(GLuint prog, const char* name, float x, float y) {
    glProgramUniform2f(prog, glGetUniformLocation(prog, name), x, y);
}
void set_vec3(GLuint prog, const char* name, float x, float y, float z) {
    glProgramUniform3f(prog, glGetUniformLocation(prog, name), x, y, z);
}

void bind_mesh_defaults(GLuint prog) {
    static GLuint white = 0, white_cube = 0, brdf = 0;
    // One check guards all three textures. They are shared by later calls and stay alive for the
    // process, so tests must not delete them.
    if (!white) {
        white = float_texture(1, 1, {1, 1, 1, 1});
        white_cube = uniform_cube(1, 1, 1, 1);
        // The environment BRDF table as the scripts upload it.
        glGenTextures(1, &brdf);
        glBindTexture(GL_TEXTURE_2D, brdf);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, ENV_BRDF_NV, ENV_BRDF_ROUGH, 0, GL_RG, GL_FLOAT, env_brdf_table());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Units are split by texture type because a 2D sampler cannot read a cube map binding. Units 6
    // to 13 hold the eight shadow cubes.
    const int flat_units[] = {0, 1, 4, 5, 14, 15, 16, 17, 18, 19, 20};
    const int cube_units[] = {2, 3, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int u : flat_units) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, white);
    }
    for (int u : cube_units) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_CUBE_MAP, white_cube);
    }
    glActiveTexture(GL_TEXTURE0 + 21);
    glBindTexture(GL_TEXTURE_2D, brdf);
    // Ends on unit 0, so a later bind does not replace the table on unit 21.
    glActiveTexture(GL_TEXTURE0);
    const struct {
        const char* name;
        int unit;
    } samplers[] = {
        {"u_base_color_tex", 0},   {"u_env_tex", 1},         {"u_env_irr_tex", 2},
        {"u_env_prefilter_tex", 3}, {"u_vat_pos_tex", 4},     {"u_vat_normal_tex", 5},
        {"u_ssao_tex", 14},        {"u_dir_shadow_map", 15}, {"u_normal_tex", 16},
        {"u_metallic_tex", 17},    {"u_roughness_tex", 18},  {"u_triplanar_tex_xz", 19},
        {"u_triplanar_tex_yz", 20}, {"u_env_brdf_tex", 21},
    };
    // Unset samplers all point at unit 0, and GL rejects a draw where samplers of different types
    // share a unit.
    for (const auto& s : samplers) set_int(prog, s.name, s.unit);
    char name[32];
    // Maps u_shadow_map0 to unit 6 and so on up to u_shadow_map7 on unit 13, matching cube_units.
    for (int i = 0; i < 8; ++i) {
        snprintf(name, sizeof name, "u_shadow_map%d", i);
        set_int(prog, name, 6 + i);
    }
}

}  // namespace shader_test

// GLSL program compilation for the scripts: splice each present stage's
// includes in, define the host's capacities (NIVRA_MAX_LIGHTS), compile it,
// link, report the info log, leave no shader or program object behind on
// failure.
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/demo.h"
#include "base/file_io.h"
#include "nivra_api/api_geom.h"
#include "nivra_api/api_gl.h"
#include "nivra_api/nivra_api.h"
#include "shader/shader_include.h"

namespace {
const int COMPILE_LOG_LEN = 512;
const int LINK_LOG_LEN = 1024;
// An include's message names its path, which may be as long as the system takes.
const int INCLUDE_LOG_LEN = FILE_PATH_CAP + 256;
const int MAX_STAGES = 4;

// The log of the last failed compile or link, kept for the scripts, which
// know the file each stage came from (the host only sees source text).
struct LastFailure {
    char log[INCLUDE_LOG_LEN];
    int stage;  // 0 vertex, 1 tessellation control, 2 evaluation, 3 fragment, -1 link
};
LastFailure g_last = {"", -1};

void keep_failure(const char* log, int stage) {
    snprintf(g_last.log, sizeof g_last.log, "%s", log);
    g_last.stage = stage;
}

// `text` with the host's capacities defined after its #version line (every
// stage may size its arrays by them), the lines after it keeping their
// numbers; released with free(). Null without memory. Before GLSL 3.30 a
// #line directive names the line before the next one.
char* with_capacities(char* text) {
    size_t at = 0;
    int version = 110;
    if (strncmp(text, "#version", 8) == 0) {
        version = atoi(text + 8);
        const char* nl = strchr(text, '\n');
        at = nl ? static_cast<size_t>(nl - text) + 1 : strlen(text);
    }
    const int next_line = at > 0 ? 2 : 1;
    char defines[64];
    snprintf(defines, sizeof defines, "%s#define NIVRA_MAX_LIGHTS %d\n#line %d 0\n",
             at > 0 && text[at - 1] != '\n' ? "\n" : "", int(SCENE_MAX_LIGHTS),
             version >= 330 ? next_line : next_line - 1);
    const size_t len = strlen(text), add = strlen(defines);
    char* out = static_cast<char*>(malloc(len + add + 1));
    if (!out) return nullptr;
    memcpy(out, text, at);
    memcpy(out + at, defines, add);
    memcpy(out + at + add, text + at, len - at + 1);
    return out;
}

// An included file as the scripts read theirs: the embedded copy first.
char* read_include(const char* path, const char** why) {
    return nivra_api_read_file(path, SHADER_INCLUDE_FILE_MAX, why);
}

// A compiled shader object, or 0 after printing the compile log (or why an
// include could not be spliced in).
GLuint compile_stage(GLenum type, const char* source, int stage) {
    char include_error[INCLUDE_LOG_LEN];
    char* text = shader_resolve_includes(source, read_include, include_error, sizeof include_error);
    if (!text) {
        fprintf(stderr, "Shader compile error:\n%s\n", include_error);
        keep_failure(include_error, stage);
        return 0;
    }
    char* full = with_capacities(text);
    free(text);
    if (!full) {
        fprintf(stderr, "Shader compile error: out of memory\n");
        keep_failure("0:1(1): error: out of memory", stage);
        return 0;
    }
    GLuint sh = glCreateShader(type);
    const char* spliced = full;
    glShaderSource(sh, 1, &spliced, nullptr);
    glCompileShader(sh);
    free(full);
    GLint ok = GL_FALSE;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return sh;
    char log[COMPILE_LOG_LEN] = "";
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    fprintf(stderr, "Shader compile error:\n%s\n", log);
    keep_failure(log, stage);
    glDeleteShader(sh);
    return 0;
}
}  // namespace

NIVRA_API unsigned nivra_shader_compile_tess(const char* vert, const char* tcs, const char* tes,
                                             const char* frag) {
    const GLenum types[MAX_STAGES] = {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER,
                                      GL_TESS_EVALUATION_SHADER, GL_FRAGMENT_SHADER};
    const char* sources[MAX_STAGES] = {vert, tcs, tes, frag};
    keep_failure("", -1);
    GLuint stages[MAX_STAGES];
    int stage_count = 0;
    for (int i = 0; i < MAX_STAGES; ++i) {
        // The vertex and fragment stages are always compiled; a missing
        // source compiles as empty and fails with GL's own log.
        const bool required = i == 0 || i == MAX_STAGES - 1;
        if (!sources[i] && !required) continue;
        GLuint sh = compile_stage(types[i], sources[i] ? sources[i] : "", i);
        if (!sh) {
            for (int k = 0; k < stage_count; ++k) glDeleteShader(stages[k]);
            return 0;
        }
        stages[stage_count++] = sh;
    }

    GLuint prog = glCreateProgram();
    for (int k = 0; k < stage_count; ++k) glAttachShader(prog, stages[k]);
    glLinkProgram(prog);
    GLint ok = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[LINK_LOG_LEN] = "";
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        fprintf(stderr, "Shader link error:\n%s\n", log);
        keep_failure(log, -1);
        glDeleteProgram(prog);
        prog = 0;
    }
    for (int k = 0; k < stage_count; ++k) glDeleteShader(stages[k]);
    if (prog) {
        depth_batch_program_linked(prog);
        gl_state_forget_program_uniforms(prog);
    }
    return prog;
}

NIVRA_API unsigned nivra_shader_compile(const char* vert, const char* frag) {
    return nivra_shader_compile_tess(vert, nullptr, nullptr, frag);
}

NIVRA_API void nivra_shader_include_dir(const char* dir) { shader_set_include_dir(dir); }

NIVRA_API void nivra_shader_delete(unsigned prog) {
    if (prog == 0) return;
    glDeleteProgram(prog);
    gl_state_forget_program_uniforms(prog);
}

NIVRA_API const char* nivra_shader_last_log(int* stage) {
    if (stage) *stage = g_last.stage;
    return g_last.log;
}

// GLSL program compilation for the scripts: splice each present stage's
// includes in, compile it, link, report the info log, leave no shader or
// program object behind on failure.
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "nivra_api/api_geom.h"
#include "nivra_api/nivra_api.h"
#include "shader/shader_include.h"

namespace {
const int COMPILE_LOG_LEN = 512;
const int LINK_LOG_LEN = 1024;
const int MAX_STAGES = 4;

// The log of the last failed compile or link, kept for the scripts, which
// know the file each stage came from (the host only sees source text).
struct LastFailure {
    char log[LINK_LOG_LEN];
    int stage;  // 0 vertex, 1 tessellation control, 2 evaluation, 3 fragment, -1 link
};
LastFailure g_last = {"", -1};

void keep_failure(const char* log, int stage) {
    snprintf(g_last.log, sizeof g_last.log, "%s", log);
    g_last.stage = stage;
}

// An included file as the scripts read theirs: the embedded copy first.
char* read_include(const char* path) { return nivra_read_file(path, nullptr); }

// A compiled shader object, or 0 after printing the compile log (or why an
// include could not be spliced in).
GLuint compile_stage(GLenum type, const char* source, int stage) {
    char include_error[COMPILE_LOG_LEN];
    char* text = shader_resolve_includes(source, read_include, include_error, sizeof include_error);
    if (!text) {
        fprintf(stderr, "Shader compile error:\n%s\n", include_error);
        keep_failure(include_error, stage);
        return 0;
    }
    GLuint sh = glCreateShader(type);
    const char* spliced = text;
    glShaderSource(sh, 1, &spliced, nullptr);
    glCompileShader(sh);
    free(text);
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
    if (prog) depth_batch_program_linked(prog);
    return prog;
}

NIVRA_API unsigned nivra_shader_compile(const char* vert, const char* frag) {
    return nivra_shader_compile_tess(vert, nullptr, nullptr, frag);
}

NIVRA_API void nivra_shader_include_dir(const char* dir) { shader_set_include_dir(dir); }

NIVRA_API void nivra_shader_delete(unsigned prog) {
    if (prog != 0) glDeleteProgram(prog);
}

NIVRA_API const char* nivra_shader_last_log(int* stage) {
    if (stage) *stage = g_last.stage;
    return g_last.log;
}

// The point-light shadows two ways on bench_frame_driver's scene (4096
// meshes, 8 point lights), from the same depth batch: six passes per light
// (a cube face each, as the player renders them: the shadow program and the
// depth renderer once per face) against one layered pass per light (a
// geometry shader sends every triangle to the six faces of a layered cube
// target in one submission). Submissions (draws and GL calls, counted) and
// wall time per frame of all eight lights on this rasteriser, finished on
// the GPU; the faces of both are read back and compared. Information for
// the choice between the two: no target of its own.
#include <GL/glew.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/demo.h"
#include "bench_figure.h"
#include "frame_scene.h"
#include "nivra_api/api_anim.h"
#include "nivra_api/api_geom.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "shader/shader_include.h"
#include "support/gl_count.h"
#include "window/window.h"

namespace {

const int S = 512;  // the player's shadow map size
const int LIGHTS = 8;

double wall_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Reads one file from the repository's shaders directory. If the read gives null the string stays
// without text, so layered_program() finds none of the lines it edits and returns 0. The buffer
// belongs to this function, hence the free.
std::string read_shader(const char* name) {
    char* text = nivra_read_file((std::string(NIVRA_SOURCE_DIR "/shaders/") + name).c_str(), nullptr);
    std::string s = text ? text : "";
    free(text);
    return s;
}

char* read_include(const char* path, const char**) { return nivra_read_file(path, nullptr); }

// Resolves the includes, compiles, and returns the shader's name, or 0 when either step fails. GL
// never gives a shader the name 0, so the caller can test all three stages with a plain not.
GLuint stage(GLenum type, const std::string& src) {
    char err[512];
    char* text = shader_resolve_includes(src.c_str(), read_include, err, sizeof err);
    if (!text) return 0;
    GLuint sh = glCreateShader(type);
    const char* p = text;
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    free(text);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        fprintf(stderr, "layered shadow shader: %s\n", log);
        return 0;
    }
    return sh;
}

// The player's depth vertex stage and shadow fragment stage, with a geometry
// stage between them that draws each triangle on the six faces.
GLuint layered_program(void) {
    // The stages are edited as text: the searched line must stand in the shader file character for
    // character, or the build gives up with 0. Without view and projection the vertex stage hands
    // on world positions, and the geometry stage applies one view per face; left in, they would
    // transform every vertex twice.
    std::string vert = read_shader("depth.vert");
    const size_t at = vert.find("gl_Position = u_proj * u_view * world;");
    if (at == std::string::npos) return 0;
    vert.replace(at, std::string("gl_Position = u_proj * u_view * world;").size(), "gl_Position = world;");
    // Each input triangle leaves as six strips of three vertices, hence max_vertices = 6 x 3 = 18.
    // gl_Layer is written again for each vertex because outputs are undefined after EmitVertex().
    // Layers 0 to 5 of a cube map are its faces +X, -X, +Y, -Y, +Z, -Z, the order in which
    // face_matrices() fills the views.
    const std::string geom =
        "#version 410 core\n"
        "layout(triangles) in;\n"
        "layout(triangle_strip, max_vertices = 18) out;\n"
        "uniform mat4 u_views[6];\n"
        "uniform mat4 u_proj;\n"
        "in vec3 v_world_pos[];\n"
        "out vec3 g_world_pos;\n"
        "void main() {\n"
        "  for (int f = 0; f < 6; ++f) {\n"
        "    for (int k = 0; k < 3; ++k) {\n"
        "      gl_Layer = f;\n"
        "      g_world_pos = v_world_pos[k];\n"
        "      gl_Position = u_proj * u_views[f] * gl_in[k].gl_Position;\n"
        "      EmitVertex();\n"
        "    }\n"
        "    EndPrimitive();\n"
        "  }\n"
        "}\n";
    std::string frag = read_shader("shadow.frag");
    const size_t in = frag.find("in vec3 v_world_pos;");
    if (in == std::string::npos) return 0;
    // The fragment stage now reads the geometry stage's output. The define comes after the
    // declaration, so later uses of v_world_pos in the shader are redirected to the new name.
    frag.replace(in, std::string("in vec3 v_world_pos;").size(), "in vec3 g_world_pos;\n#define v_world_pos g_world_pos");
    GLuint vs = stage(GL_VERTEX_SHADER, vert), gs = stage(GL_GEOMETRY_SHADER, geom),
           fs = stage(GL_FRAGMENT_SHADER, frag);
    if (!vs || !gs || !fs) return 0;
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, gs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(gs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    return ok ? prog : 0;
}

// A cube map of six S x S faces with storage but no contents; the passes clear it before drawing.
// The same size and format on every face is what lets the whole cube be attached as one layered
// target.
GLuint cube(GLenum internal, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_CUBE_MAP, t);
    for (int f = 0; f < 6; ++f)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, internal, S, S, 0, format, type, nullptr);
    // There is only one mip level: the default minifying filter would ask for the missing ones and
    // leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// The light's six view matrices and its projection, as the player makes them.
void face_matrices(const float light[3], float far_plane, float views[6][16], float proj[16]) {
    // In the order of GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, so index f is the same face here, in the
    // six passes and in gl_Layer. The two Y faces take a Z axis as up, since an up vector parallel
    // to the view direction defines no orientation.
    static const float dir[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float up[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
        float center[3] = {light[0] + dir[f][0], light[1] + dir[f][1], light[2] + dir[f][2]};
        nivra_mat4_look_at(views[f], light, center, up[f]);
    }
    // A 90 degree angle at aspect 1 makes the six frusta meet edge to edge, so one projection
    // serves every face.
    nivra_mat4_perspective(proj, float(M_PI) * 0.5f, 1.0f, 0.05f, far_plane);
}

double thread_cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The best round of one way. 1e30 seconds means that no round was measured; the report tests for
// it with 1e29.
struct Way {
    double seconds = 1e30, cpu = 0;  // wall; the main thread's processor time
    GlCountFrame calls{};
};

}  // namespace

int main(int argc, char** argv) {
    // The loop ends before the last argument so that argv[i + 1] exists; a trailing --rounds is
    // ignored. atoi() gives 0 for text that is no number and max() raises it to 1, so at least one
    // round is measured.
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, atoi(argv[i + 1]));
    if (!window_init(640, 360, "nivra point shadow benchmark", false, 0)) {
        fprintf(stderr, "no window (needs a display)\n");
        return 1;
    }
    // Comes after the window, since the loader's function pointers that get replaced can be filled
    // in only with a GL context.
    if (!gl_count_install()) {
        bench_figure::fail("point shadows", "the counting layer cannot reach the GL library");
        return bench_figure::exit_status();
    }
    demo_set_upload_step(scene_gpu_upload_step());
    char path[] = "/tmp/nivra_bench_point_shadows_XXXXXX";
    // mkstemp() picks the name and creates the file; the descriptor is closed at once because the
    // writer and the loader go by the path.
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    Demo* demo = demo_alloc();
    const bool loaded = dw_write_file(frame_scene::bench_demo(LIGHTS), path) && demo_load(demo, path);
    remove(path);
    if (!loaded) {
        bench_figure::fail("point shadows", "the scene did not load");
        return bench_figure::exit_status();
    }
    nivra_api_set_demo(demo);
    shader_set_include_dir(NIVRA_SOURCE_DIR "/shaders");
    const std::string dv = read_shader("depth.vert"), sf = read_shader("shadow.frag");
    const GLuint six = nivra_shader_compile(dv.c_str(), sf.c_str());
    const GLuint layered = layered_program();
    if (!six || !layered) {
        bench_figure::fail("point shadows", "a shadow program did not build");
        return bench_figure::exit_status();
    }
    // Targets: per light a distance cube; the six passes share a depth
    // renderbuffer (as the player's), the layered pass needs a depth cube.
    GLuint color[2][LIGHTS], depth_cube[LIGHTS], rb = 0, fbo[2] = {0, 0};
    for (int w = 0; w < 2; ++w)
        for (int l = 0; l < LIGHTS; ++l) color[w][l] = cube(GL_RGBA16F, GL_RGBA, GL_FLOAT);
    for (int l = 0; l < LIGHTS; ++l) depth_cube[l] = cube(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, S, S);
    glGenFramebuffers(2, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
    // Attached once: the six passes swap only the colour face and clear this depth buffer before
    // each. fbo[1] gets its attachments inside layered_passes().
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);

    float lights[LIGHTS][3];
    for (int l = 0; l < LIGHTS; ++l) {
        float rgb[3];
        nivra_light_interpolate(0, l, 1.0f, lights[l], rgb);
    }
    const float far_plane = 120.0f, frame = 1.0f;
    Scene* scene = &demo->scenes[0];

    const GLint six_light = glGetUniformLocation(six, "u_shadow_light_pos"),
                six_view = glGetUniformLocation(six, "u_view"), six_proj = glGetUniformLocation(six, "u_proj");
    const GLint lay_light = glGetUniformLocation(layered, "u_shadow_light_pos"),
                lay_views = glGetUniformLocation(layered, "u_views"), lay_proj = glGetUniformLocation(layered, "u_proj"),
                lay_has_vat = glGetUniformLocation(layered, "u_has_vat");
    // Sets the target and every uniform anew for each face, 8 x 6 = 48 times a frame, and has
    // nivra_render_meshes_depth() draw the scene each time.
    auto six_passes = [&]() {
        for (int l = 0; l < LIGHTS; ++l) {
            float views[6][16], proj[16];
            face_matrices(lights[l], far_plane, views, proj);
            for (int f = 0; f < 6; ++f) {
                glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f,
                                       color[0][l], 0);
                glViewport(0, 0, S, S);
                // Red starts at 10000, well beyond the far plane of 120, so a texel that no mesh
                // covers reads as farther away than any covered one.
                glClearColor(10000, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glUseProgram(six);
                glUniform3fv(six_light, 1, lights[l]);
                glUniformMatrix4fv(six_view, 1, GL_FALSE, views[f]);
                glUniformMatrix4fv(six_proj, 1, GL_FALSE, proj);
                nivra_render_meshes_depth(0, six, frame);
            }
        }
    };
    // The batch is built and uploaded once and then drawn for all eight lights, as the instances
    // do not depend on the light. packed is a number of instances: times the floats in each, times
    // 4 bytes.
    auto layered_passes = [&]() {
        const int packed = depth_batch_build(scene, frame);
        nivra_instance_buffer_upload(depth_batch_staging(), packed * NIVRA_INSTANCE_STRIDE_FLOATS * 4);
        int groups = 0;
        const DepthGroup* g = depth_batch_groups(&groups);
        glUseProgram(layered);
        glUniform1i(lay_has_vat, 0);
        for (int l = 0; l < LIGHTS; ++l) {
            float views[6][16], proj[16];
            face_matrices(lights[l], far_plane, views, proj);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo[1]);
            // glFramebufferTexture attaches the whole cube, which makes the framebuffer layered
            // and lets gl_Layer select the face. Depth must be layered too: mixing layered and
            // plain attachments leaves a framebuffer incomplete.
            glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, color[1][l], 0);
            glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth_cube[l], 0);
            glViewport(0, 0, S, S);
            glClearColor(10000, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glUniform3fv(lay_light, 1, lights[l]);
            glUniformMatrix4fv(lay_views, 6, GL_FALSE, &views[0][0]);
            glUniformMatrix4fv(lay_proj, 1, GL_FALSE, proj);
            for (int k = 0; k < groups; ++k) {
                if (g[k].count <= 0) continue;
                glBindVertexArray(g[k].vao);
                // The base instance moves the per-instance attributes to this group's slice of the
                // shared buffer. With 64 groups, none empty, eight lights take 64 x 8 = 512 draws.
                glDrawElementsInstancedBaseInstance(GL_TRIANGLES, g[k].index_count, GL_UNSIGNED_INT, nullptr,
                                                    g[k].count, GLuint(g[k].base));
            }
        }
        glBindVertexArray(0);
    };

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    Way way[2];
    for (int r = 0; r <= rounds; ++r) {  // round 0 warms up
        for (int w = 0; w < 2; ++w) {
            // Work still queued must not fall into this measurement, and the glFinish() after the
            // passes makes the time include the GPU's part. That second one runs while counting,
            // so it adds one GL call to each way.
            glFinish();
            gl_count_begin();
            const double t0 = wall_s(), c0 = thread_cpu_s();
            if (w == 0) six_passes(); else layered_passes();
            glFinish();
            const double t = wall_s() - t0, cpu = thread_cpu_s() - c0;
            GlCountFrame c;
            gl_count_end(&c);
            // With the default of 3, rounds 1 to 3 count. Both times and the call counts are
            // replaced together, so they describe the same, fastest round.
            if (r > 0 && t < way[w].seconds) way[w] = {t, cpu, c};
        }
    }
    // The faces of both, texel by texel.
    double worst = 0.0;
    std::vector<float> a(size_t(S) * S * 4), b(a.size());
    for (int l = 0; l < LIGHTS; ++l)
        for (int f = 0; f < 6; ++f) {
            glBindTexture(GL_TEXTURE_CUBE_MAP, color[0][l]);
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_FLOAT, a.data());
            glBindTexture(GL_TEXTURE_CUBE_MAP, color[1][l]);
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_FLOAT, b.data());
            for (size_t i = 0; i < a.size(); i += 4) worst = std::max(worst, double(std::fabs(a[i] - b[i])));
        }
    const char* names[2] = {"six passes per light (player)", "one layered pass per light"};
    printf("point-light shadows, 4096 meshes in 64 groups, %d lights, %dx%d faces\n", LIGHTS, S, S);
    printf("  %-34s %10s %10s %8s %8s\n", "", "wall ms", "main CPU", "draws", "GL calls");
    for (int w = 0; w < 2; ++w) {
        if (!bench_figure::check(names[w], way[w].seconds < 1e29 ? way[w].seconds : bench_figure::kNone)) continue;
        printf("  %-34s %10.1f %10.1f %8llu %8llu\n", names[w], way[w].seconds * 1e3, way[w].cpu * 1e3,
               (unsigned long long)way[w].calls.draws, (unsigned long long)way[w].calls.total_calls);
    }
    printf("  largest difference between their distance maps: %g\n", worst);
    // Below 1 the layered way was faster: 40 ms against 80 ms prints 0.50.
    if (way[0].seconds < 1e29 && way[1].seconds < 1e29)
        printf("  layered / six passes, wall time: %.2f (information)\n", way[1].seconds / way[0].seconds);
    window_shutdown();
    return bench_figure::exit_status();
}

/*
 * Builds small demos whose texels and environment values follow from integer seeds, runs calls
 * with their output caught, and copies GPU contents back into plain vectors. A test typically
 * writes a pipeline_demo into a TempDir, loads it inside capture, then searches the text with
 * lines_starting or compares two read_gpu results. Equal seeds give equal source pixels, which is
 * what makes such comparisons meaningful. The read-back needs a current GL context, so gl_context
 * has to succeed first.
 */
#include "pipeline_fixture.h"

#include "support/gl_context.h"
#include "support/temp_dir.h"

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace pipeline_test {

bool gl_context(void) { return test_gl_context(); }

std::vector<uint8_t> texture_avif(int seed) {
    std::vector<uint8_t> rgba(4 * 4 * 4);
    // The sum wraps at 256: seed 1 starts 37, 48, 59. The undecodable-texture test computes the
    // same formula to check the uploaded texels, so the two must stay in step.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(seed * 37 + i * 11);
    std::vector<uint8_t> out;
    EXPECT_TRUE(dw_avif_encode_rgba8(rgba.data(), 4, 4, &out));
    return out;
}

std::vector<uint8_t> env_avif(int seed) {
    const int w = 64, h = 32;
    std::vector<float> rgb(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            float* p = &rgb[(static_cast<size_t>(r) * w + c) * 3];
            // The first six rows get 4 added in red, so the map has values well above 1: with seed
            // 1, red is 4.3 there and 0.3 below.
            p[0] = 0.2f + 0.1f * static_cast<float>(seed) + (r < 6 ? 4.0f : 0.0f);
            p[1] = 0.5f + 0.25f * std::sin(static_cast<float>(c + seed));
            p[2] = 0.1f * static_cast<float>((r + c + seed) % 7);
        }
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(dw_avif_encode_env(rgb.data(), w, h, &out));
    return out;
}

DwDemo pipeline_demo(const DemoRecipe& recipe) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube(1));
    for (size_t i = 0; i < recipe.textures.size(); ++i) {
        DwTexture t;
        const int seed = recipe.textures[i];
        t.name = "tex" + std::to_string(i);
        // The settings follow the position, not the seed, so neighbouring textures differ: texture
        // 0 gets filter 0, wrap 0 and non_color 0, texture 1 gets 1 for all three, texture 2 gets
        // 0, 2 and 0.
        t.filter = static_cast<uint32_t>(i % 2);
        t.wrap = static_cast<uint32_t>(i % 3);
        t.non_color = static_cast<uint32_t>(i % 2);
        if (seed >= 0)
            t.image = texture_avif(seed);
        else
            t.image = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 1, 2, 3};
        d.textures.push_back(t);
    }
    for (int seed : recipe.envs) {
        DwEnv e;
        e.image = env_avif(seed);
        // The seed doubles as a marker that tests can read back after a load, apart from the image
        // itself.
        e.sun_dir[0] = static_cast<float>(seed);
        d.envs.push_back(e);
    }
    DwScene& s = dw_add_scene(&d, "pipeline");
    s.objects.push_back(dw_object(0));
    if (!recipe.envs.empty()) {
        s.has_env = true;
        s.env.env_bg = 0;
        s.env.env_light = 0;
    }
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

namespace {

// Swaps the stream's file descriptor for a temporary file, so writes that go straight to the
// descriptor are caught as well. Since it is a file and not a pipe, long output cannot block the
// writer. Each Redirect needs exactly one finish(), which restores the stream and closes both
// handles.
struct Redirect {
    int fd, saved;
    FILE* tmp;
    Redirect(FILE* stream) : fd(fileno(stream)), tmp(tmpfile()) {
        // Text buffered before the swap must leave now, or it would end up in the captured output.
        fflush(stream);
        saved = dup(fd);
        dup2(fileno(tmp), fd);
    }
    std::string finish(FILE* stream) {
        // Flushes while the descriptor still leads to the temporary file; after the dup2 the rest
        // of the text would go to the real stream.
        fflush(stream);
        dup2(saved, fd);
        close(saved);
        std::string text;
        // The duplicated descriptor shares its file offset with tmp, so after the writes it stands
        // at the end and has to go back before reading.
        rewind(tmp);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
        fclose(tmp);
        return text;
    }
};

// Reads one level of one image as RGB half floats. A cube map is bound as a whole but queried by
// face, hence the two targets. A level without an image has size 0 and gives an empty vector.
std::vector<uint16_t> read_halves(GLenum bind, GLuint tex, GLenum image_target, int level) {
    GLint w = 0, h = 0;
    glBindTexture(bind, tex);
    glGetTexLevelParameteriv(image_target, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(image_target, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint16_t> out(static_cast<size_t>(w) * h * 3);
    // A row takes w * 6 bytes. At w = 1 the default alignment of 4 would pad 6 bytes to 8, and GL
    // would write past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!out.empty()) glGetTexImage(image_target, level, GL_RGB, GL_HALF_FLOAT, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(bind, 0);
    return out;
}

}  // namespace

Captured capture(const std::function<void()>& fn) {
    Redirect out(stdout), err(stderr);
    fn();
    Captured c;
    c.err = err.finish(stderr);
    c.out = out.finish(stdout);
    return c;
}

GpuData read_gpu(const Demo* demo) {
    GpuData g;
    for (int i = 0; i < demo->texture_count; ++i) {
        const GLuint tex = demo->textures[i].gl_id;
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // A slot without a texture still adds an entry, so g.textures[i] belongs to pool slot i.
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        if (tex && !px.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        g.textures.push_back(px);
    }
    for (int k = 0; k < demo->env_count; ++k) {
        const Env& e = demo->envs[k];
        // Each map adds its own image, 6 irradiance faces, then 6 faces per prefilter level. This
        // fixed order lets two read-backs be compared entry by entry.
        g.envs.push_back(read_halves(GL_TEXTURE_2D, e.env_tex, GL_TEXTURE_2D, 0));
        for (int f = 0; f < 6; ++f)
            g.envs.push_back(read_halves(GL_TEXTURE_CUBE_MAP, e.irr_tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0));
        for (int m = 0; m < e.prefilter_mip_count; ++m)
            for (int f = 0; f < 6; ++f)
                g.envs.push_back(
                    read_halves(GL_TEXTURE_CUBE_MAP, e.prefilter_tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, m));
        g.sh.insert(g.sh.end(), e.sh, e.sh + 27);
        g.sh.push_back(static_cast<float>(e.width));
        g.sh.push_back(static_cast<float>(e.height));
    }
    for (int m = 0; m < demo->mesh_count; ++m) {
        const SharedMesh& mesh = demo->meshes[m];
        for (int k = 0; k < mesh.key_count; ++k) {
            GLint64 size = 0;
            glBindBuffer(GL_ARRAY_BUFFER, mesh.keys[k].vbo);
            glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            if (size > 0) glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            g.vertices.push_back(bytes);
        }
    }
    return g;
}

// GL reports a name as a texture only once it has been bound, and no longer after its deletion.
bool texture_alive(GLuint name) { return name != 0 && glIsTexture(name) == GL_TRUE; }

TempDir::TempDir(const char* tag) : path_(test_make_temp_dir(std::string("pipeline_") + tag)) {}

TempDir::~TempDir() { test_remove_temp_dir(path_); }

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    // The cd makes the paths relative, such as "./scene.demo", so they compare equal whatever the
    // directory is called; -mindepth 1 leaves out the directory itself.
    const std::string cmd = "cd '" + path_ + "' && find . -mindepth 1 | sort";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char buf[1024];
    while (fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        names.push_back(line);
    }
    pclose(p);
    return names;
}

// The lines come back without their newline, as whole-line patterns need. A line shorter than the
// prefix does not match.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

}  // namespace pipeline_test

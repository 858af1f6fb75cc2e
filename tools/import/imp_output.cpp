// Environment maps, the output file (temporary file, then rename) and the
// music copy.
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imp.h"

int imp_add_env(ImpContext* ctx, const std::string& path) {
    auto it = ctx->env_index.find(path);
    if (it != ctx->env_index.end()) return it->second;
    if (ctx->demo.envs.size() >= IMP_MAX_ENVS) {
        imp_error("environment '%s': more than %d environment maps", path.c_str(), IMP_MAX_ENVS);
        return -1;
    }
    int w = 0, h = 0, n = 0;
    float* rgb = stbi_loadf(path.c_str(), &w, &h, &n, 3);
    if (!rgb) {
        imp_error("environment '%s': cannot read it as an image: %s", path.c_str(), stbi_failure_reason());
        return -1;
    }
    if (!stbi_is_hdr(path.c_str())) imp_note("environment '%s' is not a Radiance .hdr; its values are taken as linear", path.c_str());
    DwEnv env;
    bool ok = dw_avif_encode_env(rgb, w, h, &env.image);
    stbi_image_free(rgb);
    if (!ok) {
        imp_error("environment '%s': AVIF encoding failed", path.c_str());
        return -1;
    }
    ctx->demo.envs.push_back(std::move(env));
    int index = int(ctx->demo.envs.size() - 1);
    ctx->env_index[path] = index;
    return index;
}

namespace {

std::string dir_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Writes bytes to `path` via a temporary file beside it.
bool replace_file(const std::string& path, const uint8_t* data, size_t size) {
    std::string tmpl = dir_of(path) + "/.nivra-import-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        imp_error("cannot create a temporary file in '%s': %s", dir_of(path).c_str(), std::strerror(errno));
        return false;
    }
    bool ok = write_all(fd, data, size) && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    // mkstemp makes the file private; a demo file is as readable as any other.
    if (ok) {
        mode_t mask = umask(0);
        umask(mask);
        ok = chmod(name.data(), 0666 & ~mask) == 0;
    }
    if (!ok || std::rename(name.data(), path.c_str()) != 0) {
        if (ok) err = errno;
        imp_error("cannot write '%s': %s", path.c_str(), std::strerror(err));
        unlink(name.data());
        return false;
    }
    return true;
}

}  // namespace

bool imp_write_output(const ImpContext& ctx, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!dw_write(ctx.demo, &bytes)) {
        imp_error("the demo writer refused the converted data");
        return false;
    }
    return replace_file(path, bytes.data(), bytes.size());
}

bool imp_copy_file(const std::string& from, const std::string& to) {
    FILE* f = std::fopen(from.c_str(), "rb");
    if (!f) {
        imp_error("cannot read music file '%s'", from.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        imp_error("cannot read music file '%s'", from.c_str());
        return false;
    }
    return replace_file(to, data.data(), data.size());
}

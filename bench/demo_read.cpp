// Reading the geometry of a demo (40 meshes, a million vertices, every packed
// buffer meshoptimizer-coded) against the meshoptimizer decode calls alone on
// the same coded bytes, measured in the same run. Target: the reader costs at
// most 1.5 times the bare decode.
#include <fcntl.h>
#include <meshoptimizer.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_figure.h"
#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"

namespace {

const int MESHES = 40;
const int GRID = 158;  // 158 x 158 = 24964 vertices per mesh, ~1M in all

// A wavy grid with smoothly varying normals and texture coordinates: the kind
// of data the codec sees in a real export.
DwGeom wavy_grid(int seed) {
    DwGeom g;
    g.vertices.resize(static_cast<size_t>(GRID) * GRID);
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            DwVertex& v = g.vertices[static_cast<size_t>(y) * GRID + x];
            const float fx = x / float(GRID - 1), fy = y / float(GRID - 1);
            const float h = 0.1f * std::sin(6.0f * fx + seed) * std::cos(5.0f * fy);
            v.pos[0] = fx * 4.0f;
            v.pos[1] = fy * 4.0f;
            v.pos[2] = h;
            const float nx = -0.6f * std::cos(6.0f * fx + seed), ny = 0.5f * std::sin(5.0f * fy);
            const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
            v.normal[0] = nx / len;
            v.normal[1] = ny / len;
            v.normal[2] = 1.0f / len;
            v.uv[0] = fx;
            v.uv[1] = fy;
        }
    }
    for (int y = 0; y + 1 < GRID; ++y) {
        for (int x = 0; x + 1 < GRID; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * GRID + x), b = a + 1, c = a + GRID, d = c + 1;
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    return g;
}

// One coded buffer of the file, found by walking the mode-0 layout.
struct Coded {
    const uint8_t* data;
    uint32_t stored;
    size_t count, stride;
    bool index;
};

uint32_t rd32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }

std::vector<Coded> find_buffers(const std::vector<uint8_t>& file) {
    std::vector<Coded> out;
    size_t pos = 20;
    const uint32_t meshes = rd32(&file[8]);
    for (uint32_t m = 0; m < meshes; ++m) {
        pos += 16 + 16 + 4;  // hash, sphere, mode (0)
        const uint32_t subs = rd32(&file[pos]);
        pos += 4;
        for (uint32_t s = 0; s < subs; ++s) {
            const uint32_t vc = rd32(&file[pos]), ic = rd32(&file[pos + 4]);
            pos += 8 + 24;
            for (int k = 0; k < 2; ++k) {
                const uint32_t stored = rd32(&file[pos + 8]);
                out.push_back({&file[pos + 12], stored, k ? ic : vc, k ? 4u : 20u, k == 1});
                pos += 12 + stored;
            }
        }
    }
    return out;
}

// CPU time of this thread: time the machine spends on other processes does
// not count, which keeps the ratio steady on a shared, busy machine.
double thread_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

template <typename F>
double time_ms(F&& f) {
    const double t0 = thread_ms();
    f();
    return thread_ms() - t0;
}

}  // namespace

int main() {
    DwDemo d;
    for (int m = 0; m < MESHES; ++m) {
        DwMesh mesh;
        mesh.geoms.push_back(wavy_grid(m));
        d.meshes.push_back(mesh);
    }
    std::vector<uint8_t> file;
    if (!dw_write(d, &file)) {
        fprintf(stderr, "bench_demo_read: the writer refused the fixture\n");
        return 1;
    }
    const std::vector<Coded> bufs = find_buffers(file);
    size_t vertices = 0, max_bytes = 0;
    for (const Coded& c : bufs) {
        if (!c.index) vertices += c.count;
        max_bytes = std::max(max_bytes, c.count * c.stride);
    }
    std::vector<uint8_t> scratch(max_bytes);

    // The two are timed alternately and the best of each kept, so that load
    // from elsewhere on the machine falls on both alike.
    const int rounds = 15;
    int bad = 0;
    Demo* demo = demo_alloc();
    double decode_ms = 1e30, read_ms = 1e30;
    fflush(stdout);
    const int saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    for (int round = 0; round < rounds; ++round) {
        decode_ms = std::min(decode_ms, time_ms([&] {
            for (const Coded& c : bufs) {
                const int rc = c.index
                                   ? meshopt_decodeIndexBuffer(scratch.data(), c.count, c.stride, c.data, c.stored)
                                   : meshopt_decodeVertexBuffer(scratch.data(), c.count, c.stride, c.data, c.stored);
                bad += rc != 0;
            }
        }));
        // The reader's progress lines go to /dev/null while it is timed.
        dup2(null_fd, 1);
        read_ms = std::min(read_ms, time_ms([&] {
            bad += !demo_read(demo, file.data(), file.size(), "bench.demo", nullptr);
            demo_unload(demo);
        }));
        fflush(stdout);
        dup2(saved, 1);
    }
    close(saved);
    close(null_fd);
    demo_free(demo);
    if (bad) {
        fprintf(stderr, "bench_demo_read: %d decode or read failures\n", bad);
        bench_figure::fail("reader ratio", "a decode or read failed");
        return bench_figure::exit_status();
    }
    const double ratio = read_ms / decode_ms;
    printf("demo geometry read: %d meshes, %zu vertices, %zu coded bytes\n", MESHES, vertices, file.size());
    printf("  meshopt decode alone   %8.2f ms (thread CPU time, best of %d)\n", decode_ms, rounds);
    printf("  reader (mesh pool)     %8.2f ms\n", read_ms);
    if (bench_figure::check("reader ratio", ratio))
        printf("  ratio                  %8.2f   (target <= 1.50) %s\n", ratio, bench_figure::verdict(ratio <= 1.5));
    return bench_figure::exit_status();
}

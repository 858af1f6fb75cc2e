// Whole loads through the reader with the GPU upload step installed: the
// geometry and VAT textures that land on the GPU, and the mesh-buffer cache
// next to the demo file across reloads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"
#include "geom_fixture.h"
#include "nivra_api/api_geom.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"

namespace {

// A VAT entry on a triangle: vertex v at row f sits at (v + 0.25 f, 0.5 v, 1),
// normals (0, 0.6, 0.8).
DwMesh vat_mesh(int32_t vat_mode, uint32_t param) {
    DwMesh m;
    m.mode = 2;
    m.geoms.push_back(dw_geom_triangle());
    m.vat.frame_start = 10;
    m.vat.frame_count = 4;
    m.vat.vat_mode = vat_mode;
    m.vat.vat_param = param;
    // Rows are frames and columns are vertices, so the entry for vertex v at row f is number 3 * f
    // + v, the order the texture test reads back.
    for (int f = 0; f < 4; ++f) {
        for (int v = 0; v < 3; ++v) {
            m.vat.positions.insert(m.vat.positions.end(), {v + 0.25f * f, 0.5f * v, 1.0f});
            m.vat.normals.insert(m.vat.normals.end(), {0.0f, 0.6f, 0.8f});
        }
    }
    return m;
}

// Every geometry mode: two cube submeshes, three kept shape keys, a VAT in
// each encoding. Every packed buffer is meshoptimizer-coded: 14 in all.
DwDemo geometry_demo() {
    // The 14 buffers come from seven keys (2 cube submeshes, 3 shape keys, 1 triangle for each VAT
    // mesh) with a vertex and an index buffer each.
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube(2));
    DwMesh keyed;
    keyed.mode = 1;
    for (int k = 0; k < 3; ++k) {
        // The cubes differ in size, so mixing up two keys would show in the positions.
        DwGeom g = dw_geom_cube(1.0f + k);
        g.frame = static_cast<uint32_t>(10 * k);
        g.flags[0] = 1;
        keyed.geoms.push_back(g);
    }
    d.meshes.push_back(keyed);
    d.meshes.push_back(vat_mesh(-1, 2));
    d.meshes.push_back(vat_mesh(0, 0));
    DwScene& s = dw_add_scene(&d, "geometry");
    // Mesh 0 becomes two draws, one for each submesh, which shifts the rest: meshes 1, 2 and 3 are
    // draws 2, 3 and 4.
    s.objects.push_back(dw_object(0, 2));
    for (uint32_t m = 1; m < 4; ++m) s.objects.push_back(dw_object(m));
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}
const int kCodedBuffers = 14;

// Everything of the pool that lives on the GPU.
struct GpuSnapshot {
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<uint32_t>> indices;
    std::vector<std::vector<float>> vat;
    // Compares floats exactly, with no tolerance: a reload has to give the very same values.
    bool operator==(const GpuSnapshot&) const = default;
};

std::vector<float> read_texture(GLuint tex, int w, int h) {
    // Filled with -99, which no texel of the test data comes near, so a readback that fails does
    // not pass for zeros.
    std::vector<float> out(static_cast<size_t>(w) * h * 4, -99.0f);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

GpuSnapshot snapshot(const Demo* demo) {
    GpuSnapshot s;
    for (int m = 0; m < demo->mesh_count; ++m) {
        const SharedMesh& mesh = demo->meshes[m];
        for (int k = 0; k < mesh.key_count; ++k) {
            const GeomKey& key = mesh.keys[k];
            s.vertices.push_back(read_buffer_floats(GL_ARRAY_BUFFER, key.vbo, buffer_size(key.vbo) / 4));
            // Index buffers are read through GL_ARRAY_BUFFER as well, because the element array
            // binding belongs to the bound vertex array and would alter it.
            s.indices.push_back(read_buffer_u32(GL_ARRAY_BUFFER, key.ebo, key.index_count));
        }
        // Meshes without a VAT add nothing; the others add the position texture, then the normal
        // texture.
        if (mesh.vat_pos_tex) {
            s.vat.push_back(read_texture(mesh.vat_pos_tex, mesh.vat_vertex_count, mesh.vat_rows));
            s.vat.push_back(read_texture(mesh.vat_nrm_tex, mesh.vat_vertex_count, mesh.vat_rows));
        }
    }
    return s;
}

// Returns full paths in directory order, which is not sorted. A directory that does not exist
// gives an empty list, and names starting with a dot are skipped.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    return names;
}

// Each test writes the demo into a temporary directory of its own, so the cache created beside it
// starts empty and disappears with it.
class LoadGpu : public testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/nivra_loadgpu_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        path_ = root_ + "/scene.demo";
        cache_ = root_ + "/.nivra_cache/meshbuf";
        model_ = geometry_demo();
        ASSERT_TRUE(dw_write_file(model_, path_.c_str()));
        // Has to be installed before the load, which otherwise has no step that creates the GL
        // objects.
        demo_set_upload_step(scene_gpu_upload_step());
        demo_ = demo_alloc();
    }
    void TearDown() override {
        // Unloads while the record still exists, unbinds it from the API, then frees it. The
        // upload step and the cache switch are global, so they are reset for the tests that
        // follow.
        demo_unload(demo_);
        nivra_api_set_demo(nullptr);
        demo_free(demo_);
        demo_set_upload_step(nullptr);
        scene_cache_set_enabled(false);
        const std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Can be called repeatedly on the same demo_, which is how the reload tests work. Progress
    // output is dropped, while stderr is kept in err_ for the failure message. The demo is bound
    // to the API whatever the result.
    bool load() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = demo_load_with_progress(demo_, path_.c_str(), nullptr);
        testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        nivra_api_set_demo(demo_);
        return ok;
    }

    std::string root_, path_, cache_, err_;
    DwDemo model_;
    Demo* demo_ = nullptr;
};

void expect_near3(const float* got, const float* want, float tol, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " component " << c;
}

}  // namespace

TEST_F(LoadGpu, VertexBuffersHoldTheExpandedLayout) {
    ASSERT_TRUE(load()) << err_;
    ASSERT_EQ(demo_->mesh_count, 4);
    for (int m = 0; m < 4; ++m) {
        const SharedMesh& mesh = demo_->meshes[m];
        ASSERT_EQ(mesh.key_count, static_cast<int>(model_.meshes[m].geoms.size()));
        for (int k = 0; k < mesh.key_count; ++k) {
            const GeomKey& key = mesh.keys[k];
            const DwGeom& g = model_.meshes[m].geoms[k];
            const size_t v = g.vertices.size();
            // 52 bytes are 13 floats: position 0 to 2, normal 3 to 5, texture coordinate 6 and 7,
            // vertex index 8, tangent 9 to 12.
            ASSERT_EQ(buffer_size(key.vbo), static_cast<GLint64>(v * 52));
            const std::vector<float> buf = read_buffer_floats(GL_ARRAY_BUFFER, key.vbo, v * 13);
            for (size_t i = 0; i < v; ++i) {
                const float* got = &buf[13 * i];
                const DwVertex& want = g.vertices[i];
                const std::string what = "mesh " + std::to_string(m) + " key " + std::to_string(k) +
                                         " vertex " + std::to_string(i);
                expect_near3(got, want.pos, 1e-3f, what + " position");
                expect_near3(got + 3, want.normal, 1e-3f, what + " normal");
                EXPECT_NEAR(got[6], want.uv[0], 1e-3f) << what;
                EXPECT_NEAR(got[7], want.uv[1], 1e-3f) << what;
                EXPECT_EQ(got[8], static_cast<float>(i)) << what << " vertex index";
                // Only mesh 0 is expected to keep the tangents of the model; the keyed and VAT
                // meshes get the constant (1, 0, 0, 1).
                if (m == 0) {
                    expect_near3(got + 9, want.tangent, 1e-3f, what + " tangent");
                    // The fourth component is a sign only, so it is compared exactly after
                    // reducing the model's value to -1 or 1.
                    EXPECT_EQ(got[12], want.tangent[3] < 0 ? -1.0f : 1.0f) << what;
                } else {
                    const float unit_x[4] = {1, 0, 0, 1};
                    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[9 + c], unit_x[c]) << what;
                }
            }
            EXPECT_EQ(key.index_count, static_cast<int>(g.indices.size()));
            EXPECT_EQ(read_buffer_u32(GL_ARRAY_BUFFER, key.ebo, g.indices.size()), g.indices);
        }
    }
    // The draws show the pool's vertex arrays.
    int ic = 0;
    // The pool and the draws must share the same vertex array, not equal copies. ic receives the
    // index count checked below; the next call shows that null is accepted for it.
    EXPECT_EQ(nivra_mesh_geom(0, 0, 1.0f, &ic), demo_->meshes[0].keys[0].vao);
    EXPECT_EQ(nivra_mesh_geom(0, 1, 1.0f, nullptr), demo_->meshes[0].keys[1].vao);
    EXPECT_EQ(ic, static_cast<int>(model_.meshes[0].geoms[0].indices.size()));
    EXPECT_EQ(nivra_mesh_has_geom_keys(0, 2), 1);
    EXPECT_TRUE(nivra_mesh_has_vat(0, 3));
    EXPECT_EQ(nivra_mesh_vat_frame_start(0, 3), 10);
    // Draw 3 was written with parameter 2 and steps by 2; draw 4 was written with 0 in the other
    // mode and steps by 1.
    EXPECT_EQ(nivra_mesh_vat_frame_step(0, 3), 2);
    EXPECT_EQ(nivra_mesh_vat_frame_step(0, 4), 1);
}

TEST_F(LoadGpu, VatTexturesHoldTheDecodedTexels) {
    ASSERT_TRUE(load()) << err_;
    for (int m = 2; m < 4; ++m) {
        const SharedMesh& mesh = demo_->meshes[m];
        ASSERT_NE(mesh.vat_pos_tex, 0u);
        ASSERT_NE(mesh.vat_nrm_tex, 0u);
        ASSERT_EQ(mesh.vat_vertex_count, 3);
        ASSERT_EQ(mesh.vat_rows, 4);
        const std::vector<float> pos = read_texture(mesh.vat_pos_tex, 3, 4);
        const std::vector<float> nrm = read_texture(mesh.vat_nrm_tex, 3, 4);
        // Quantised to bytes over the range of the values, or to 16 bits.
        const float tol = m == 2 ? 1.75f / 255.0f : 1e-3f;
        // Texels have 4 floats, the model 3. For the byte encoding, x spans 0 to 2 + 0.75 = 2.75,
        // so rounding to one of 255 steps errs by at most about 0.0054, inside the tolerance of
        // about 0.0069.
        for (int t = 0; t < 12; ++t) {
            const std::string what = "mesh " + std::to_string(m) + " texel " + std::to_string(t);
            expect_near3(&pos[4 * t], &model_.meshes[m].vat.positions[3 * t], tol, what + " position");
            expect_near3(&nrm[4 * t], &model_.meshes[m].vat.normals[3 * t], tol, what + " normal");
            EXPECT_EQ(pos[4 * t + 3], 0.0f) << what;
            EXPECT_EQ(nrm[4 * t + 3], 1.0f) << what;
        }
    }
}

TEST_F(LoadGpu, CachedReloadHitsEveryCodedBuffer) {
    scene_cache_set_enabled(true);
    // The first load finds no cache, decodes everything and writes one file for each coded buffer.
    // Its snapshot is the reference for the loads below.
    ASSERT_TRUE(load()) << err_;
    const GpuSnapshot first = snapshot(demo_);
    const std::vector<std::string> files = files_in(cache_);
    ASSERT_EQ(files.size(), static_cast<size_t>(kCodedBuffers));

    // A plain second load reads them all back: the same GPU data.
    ASSERT_TRUE(load()) << err_;
    EXPECT_EQ(snapshot(demo_), first);

    // Zeroed cache files prove that every buffer came from the cache: all
    // indices 0 and every vertex of a key at the same place.
    for (const std::string& f : files) {
        // Measures the file first, because reopening it with "wb" empties it. The zeros have the
        // same length, so the file still counts as a hit.
        FILE* in = fopen(f.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        fseek(in, 0, SEEK_END);
        const long size = ftell(in);
        fclose(in);
        FILE* out = fopen(f.c_str(), "wb");
        const std::vector<uint8_t> zeros(static_cast<size_t>(size), 0);
        fwrite(zeros.data(), 1, zeros.size(), out);
        fclose(out);
    }
    ASSERT_TRUE(load()) << err_;
    const GpuSnapshot zeroed = snapshot(demo_);
    for (size_t k = 0; k < zeroed.indices.size(); ++k) {
        for (uint32_t i : zeroed.indices[k]) ASSERT_EQ(i, 0u) << "key " << k;
        const std::vector<float>& v = zeroed.vertices[k];
        // Starts at the second vertex and compares with the first, 13 floats apart. The common
        // position need not be zero, since the stored values are still expanded by the key's own
        // scale and offset.
        for (size_t i = 13; i < v.size(); i += 13) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(v[i + c], v[c]) << "key " << k;
        }
    }

    // One byte too long is a miss: decoded again, the original data.
    for (const std::string& f : files) {
        // Appending leaves the zeroed contents in place, so only the changed length can turn the
        // file into a miss. If it were accepted, the snapshot would show zeroed data again.
        FILE* out = fopen(f.c_str(), "ab");
        fputc(0, out);
        fclose(out);
    }
    ASSERT_TRUE(load()) << err_;
    EXPECT_EQ(snapshot(demo_), first);

    // Without the cache the load decodes everything and writes it again.
    ASSERT_EQ(system(("rm -rf '" + root_ + "/.nivra_cache'").c_str()), 0);
    ASSERT_TRUE(load()) << err_;
    EXPECT_EQ(snapshot(demo_), first);
    EXPECT_EQ(files_in(cache_).size(), static_cast<size_t>(kCodedBuffers));
}

TEST_F(LoadGpu, ReleaseBuildWritesNoCache) {
    // The switch is global, so it is set explicitly and not assumed from an earlier test.
    scene_cache_set_enabled(false);
    ASSERT_TRUE(load()) << err_;
    EXPECT_EQ(access((root_ + "/.nivra_cache").c_str(), F_OK), -1);
    // The geometry still reaches the GPU, so the absent directory is not the result of a load that
    // did nothing.
    EXPECT_NE(demo_->meshes[0].keys[0].vao, 0u);
}

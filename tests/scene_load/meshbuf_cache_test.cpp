// Where the reader consults the mesh-buffer cache: coded buffers are looked
// up before their bytes are read and stored after a good decode; raw buffers
// never touch the cache but still take a buffer number.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdio>
#include <unistd.h>

#include <set>
#include <string>

#include "capture_step.h"
#include "read_fixture.h"
#include "scene_cache/cache_switch.h"
#include "scene_cache/scene_cache.h"

namespace {

std::set<std::string> list_dir(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

struct CacheOn {
    std::string root = std::string(testing::TempDir()) + "nivra_meshbuf_" + std::to_string(getpid());
    std::string dir = root + "/.nivra_cache/meshbuf";
    CacheOn() {
        scene_cache_set_enabled(true);
        cache_dirs_set_from_demo_path((root + "/x.demo").c_str());
        cache_ensure_dir_path(dir.c_str());
    }
    ~CacheOn() {
        for (const std::string& n : list_dir(dir)) unlink((dir + "/" + n).c_str());
        rmdir(dir.c_str());
        rmdir((root + "/.nivra_cache").c_str());
        rmdir(root.c_str());
        cache_dirs_clear();
        scene_cache_set_enabled(false);
    }
};

TEST(MeshbufCache, CodedBuffersAreStoredAndThenReplaceTheirBytes) {
    CacheOn cache;
    DwDemo d = fixture_minimal();
    d.meshes[0] = dw_mesh_cube(2);
    d.meshes[0].geoms[0].vtx.codec = DW_CODEC_RAW;  // buffer 0 raw, 1..3 coded
    std::string last_index_file;
    {
        ReadBack rb;
        ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
        ASSERT_EQ(rb.layout.mesh_hashes.size(), 1u);
        char hex[33];
        cache_hash_to_hex(rb.layout.mesh_hashes[0].data(), hex);
        const std::string h(hex);
        EXPECT_EQ(list_dir(cache.dir), (std::set<std::string>{h + "_1.bin", h + "_2.bin", h + "_3.bin"}));
        last_index_file = cache.dir + "/" + h + "_3.bin";
    }
    // A cached buffer stands in for its coded bytes, which are skipped.
    const std::vector<uint32_t> sevens(36, 7);
    FILE* f = fopen(last_index_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(sevens.data(), 4, sevens.size(), f);
    fclose(f);
    CaptureScope cap;
    ReadBack again;
    ASSERT_TRUE(again.write_and_read(d)) << again.err;
    EXPECT_EQ(again.err, "");
    ASSERT_EQ(cap.log->geometries.size(), 2u);
    EXPECT_EQ(cap.log->geometries[1].indices, sevens);
    EXPECT_NE(cap.log->geometries[0].indices, sevens);
    EXPECT_EQ(again.demo->scenes[0].mesh_count, 1);  // and the rest of the file read right
}

TEST(MeshbufCache, ZeroHashIsNeverCached) {
    CacheOn cache;
    DwDemo d = fixture_minimal();
    d.meshes[0].hash.kind = DW_HASH_ZERO;
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    EXPECT_TRUE(list_dir(cache.dir).empty());
}

}  // namespace

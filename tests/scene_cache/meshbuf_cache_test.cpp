// Decoded mesh buffers on disk: "<demo dir>/.nivra_cache/meshbuf/<hash>_<n>.bin",
// exactly the decoded bytes, silent on every failure.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene_cache/cache_switch.h"
#include "scene_cache/meshbuf_cache.h"
#include "scene_cache/scene_cache.h"

namespace {

// Names starting with a dot are skipped, so hidden files are not counted either. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Each test gets its own root directory, a non-zero hash and 240 known bytes. The cache switch and
// paths are process-wide, so TearDown resets both.
class MeshbufCache : public testing::Test {
   protected:
    void SetUp() override {
        char tmpl[] = "/tmp/nivra_meshbuf_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Must come before the paths are set: while caching is off, setting them leaves every
        // directory name empty.
        scene_cache_set_enabled(true);
        cache_dirs_set_from_demo_path((root_ + "/scene.demo").c_str());
        dir_ = cache_dir(CACHE_MESHBUF);
        ASSERT_EQ(dir_, root_ + "/.nivra_cache/meshbuf");
        // The store does not create a missing directory, so it has to exist beforehand.
        cache_ensure_dir_path(dir_.c_str());
        // Steps of 17 wrap at 256 and give 16 different bytes, from 0x8F, 0xA0 up to 0x8E, so a
        // mixed-up byte order would change the file name.
        for (int i = 0; i < 16; ++i) hash_[i] = static_cast<uint8_t>(0x8F + 17 * i);
        for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    void TearDown() override {
        cache_dirs_clear();
        scene_cache_set_enabled(false);
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string file_for(int n) const {
        // 16 bytes make 32 hex digits, plus the terminator.
        char hex[33];
        cache_hash_to_hex(hash_, hex);
        return dir_ + "/" + hex + "_" + std::to_string(n) + ".bin";
    }

    std::string root_, dir_;
    uint8_t hash_[16];
    std::vector<uint8_t> data_ = std::vector<uint8_t>(240);
};

}  // namespace

TEST_F(MeshbufCache, StoreThenLoadByHashAndNumber) {
    meshbuf_cache_store(hash_, 3, data_.data(), data_.size());
    struct stat st = {};
    ASSERT_EQ(stat(file_for(3).c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), data_.size());
    EXPECT_EQ(list_dir(dir_).size(), 1u) << "no temporary left behind";

    std::vector<uint8_t> back(data_.size());
    EXPECT_TRUE(meshbuf_cache_try_load(hash_, 3, back.data(), back.size()));
    EXPECT_EQ(back, data_);
    EXPECT_FALSE(meshbuf_cache_try_load(hash_, 4, back.data(), back.size())) << "another buffer number";
    // One non-zero byte makes this a usable key, so the miss comes from the name and not from the
    // zero-hash rule.
    uint8_t other[16] = {1};
    EXPECT_FALSE(meshbuf_cache_try_load(other, 3, back.data(), back.size())) << "another hash";

    // Storing again replaces the file.
    data_[0] ^= 0xFF;
    // The size is unchanged, so only the flipped first byte can show that the new content was
    // stored and read.
    meshbuf_cache_store(hash_, 3, data_.data(), data_.size());
    EXPECT_TRUE(meshbuf_cache_try_load(hash_, 3, back.data(), back.size()));
    EXPECT_EQ(back, data_);
}

TEST_F(MeshbufCache, OnlyTheExactSizeHits) {
    struct Case {
        int delta;  // file size minus the asked size
        bool hit;
    } cases[] = {{0, true}, {1, false}, {-1, false}, {-static_cast<int>(240), false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file(data_.begin(), data_.end());
        file.resize(data_.size() + c.delta, 0xAB);
        write_file(file_for(0), file);
        std::vector<uint8_t> back(data_.size(), 0);
        EXPECT_EQ(meshbuf_cache_try_load(hash_, 0, back.data(), back.size()), c.hit) << c.delta;
    }
}

TEST_F(MeshbufCache, NothingHappensWithoutAKeyOrDirectory) {
    std::vector<uint8_t> back(data_.size());
    const uint8_t zero[16] = {};
    // Each of the three stores lacks one thing: a non-zero hash, a size, a data pointer. The
    // buffer numbers differ, so no call could hide behind another's file.
    meshbuf_cache_store(zero, 0, data_.data(), data_.size());
    meshbuf_cache_store(hash_, 1, data_.data(), 0);
    meshbuf_cache_store(hash_, 2, nullptr, data_.size());
    EXPECT_TRUE(list_dir(dir_).empty());
    EXPECT_FALSE(meshbuf_cache_try_load(zero, 0, back.data(), back.size()));
    EXPECT_FALSE(meshbuf_cache_try_load(hash_, 5, back.data(), 0));

    // Caching off (the release build): a file present is neither read nor written.
    write_file(file_for(7), data_);
    // File 7 has the right name and size, so its miss can only come from the cleared directory.
    // The count of 1 below shows that file 8 was not written.
    cache_dirs_clear();
    EXPECT_FALSE(meshbuf_cache_try_load(hash_, 7, back.data(), back.size()));
    meshbuf_cache_store(hash_, 8, data_.data(), data_.size());
    EXPECT_EQ(list_dir(dir_).size(), 1u);

    // A directory that vanished: the store gives up quietly.
    cache_dirs_set_from_demo_path((root_ + "/gone/scene.demo").c_str());
    // The "gone" directory was never made, and the store must not make it.
    meshbuf_cache_store(hash_, 0, data_.data(), data_.size());
    EXPECT_FALSE(meshbuf_cache_try_load(hash_, 0, back.data(), back.size()));
}

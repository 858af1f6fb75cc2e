// The decoded-texture cache "DTX1": hits, every miss rule, stores.
#include <cstring>

#include "scene_cache/cache_switch.h"
#include "scene_cache/scene_cache.h"
#include "scene_cache/tex_cache.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

// Drives the decoded-texture cache through its store and load calls, on a temporary directory that
// each test makes and removes. The fixture switches caching on and points the cache at that
// directory; its tests then store pixels and load them back, or write hand-made files under the
// name the cache looks for. The switch and the directories outlive a fixture object, so a test
// sets them before it calls the cache.
const uint8_t HASH[16] = {0x8f, 0xf3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

std::vector<uint8_t> dtx1(const char* magic, uint32_t w, uint32_t h, size_t pixel_bytes) {
    // The header takes 12 bytes: magic, then width and height in little-endian order, so 16384
    // becomes 00 40 00 00. The payload length is passed apart from the size, which lets a case be
    // too short or too long for its header.
    std::vector<uint8_t> b(12 + pixel_bytes, 0x5a);
    memcpy(b.data(), magic, 4);
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<uint8_t>(w >> (8 * i));
        b[8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    return b;
}

struct TexCacheTest : testing::Test {
    std::string root;
    std::string dir;
    void SetUp() override {
        root = temp_dir("tex");
        scene_cache_set_enabled(true);
        cache_dirs_set_from_demo_path((root + "/scene.demo").c_str());
        dir = cache_dir(CACHE_TEX);
        cache_ensure_dir_path(dir.c_str());
    }
    void TearDown() override {
        cache_dirs_clear();
        scene_cache_set_enabled(false);
        remove_tree(root);
    }
    // The name is the 16 bytes of HASH in lowercase hex, so the two must change together.
    std::string file() const { return dir + "/8ff3010203040506070809" "0a0b0c0d0e.bin"; }
};

}  // namespace

TEST_F(TexCacheTest, StoreThenLoad) {
    uint8_t px[3 * 2 * 4];
    for (size_t i = 0; i < sizeof px; ++i) px[i] = static_cast<uint8_t>(i * 7);
    tex_cache_store(HASH, px, 3, 2);
    EXPECT_EQ(read_file(file()).size(), 12 + sizeof px);
    uint8_t* out = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(tex_cache_try_load(HASH, &out, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(memcmp(out, px, sizeof px), 0);
    free(out);
    EXPECT_EQ(count_entries(dir), 1) << "no temporary file stays behind";
}

TEST_F(TexCacheTest, FileRules) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool hit;
    } cases[] = {
        {"valid", dtx1("DTX1", 2, 3, 24), true},
        {"trailing bytes ignored", dtx1("DTX1", 2, 3, 30), true},
        {"largest side", dtx1("DTX1", 16384, 1, 16384 * 4), true},
        {"width 0", dtx1("DTX1", 0, 3, 24), false},
        {"height 0", dtx1("DTX1", 2, 0, 24), false},
        {"width 16385", dtx1("DTX1", 16385, 1, 16385 * 4), false},
        {"one byte short", dtx1("DTX1", 2, 3, 23), false},
        {"wrong magic", dtx1("DTX2", 2, 3, 24), false},
        {"header only", dtx1("DTX1", 2, 3, 0), false},
        {"short header", std::vector<uint8_t>{'D', 'T', 'X', '1', 2, 0}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file. The 16385-wide one carries its full payload, so the
        // side limit is what rejects it.
        write_file(file(), c.bytes);
        uint8_t* out = nullptr;
        int32_t w = -1, h = -1;
        EXPECT_EQ(tex_cache_try_load(HASH, &out, &w, &h), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(out, nullptr) << c.what;
        }
        // A hit hands over a heap buffer that the caller frees; after a miss this is
        // free(nullptr), which does nothing.
        free(out);
    }
}

TEST_F(TexCacheTest, NothingForZeroHashesOrBadStores) {
    const uint8_t zero[16] = {};
    const uint8_t px[4] = {1, 2, 3, 4};
    tex_cache_store(zero, px, 1, 1);
    tex_cache_store(HASH, nullptr, 1, 1);
    tex_cache_store(HASH, px, 0, 1);
    tex_cache_store(HASH, px, 1, -1);
    EXPECT_EQ(count_entries(dir), 0);
    // A well-formed file under the all-zero name shows that the load refuses the hash itself
    // rather than just finding no file.
    write_file(dir + "/00000000000000000000000000000000.bin", dtx1("DTX1", 1, 1, 4));
    uint8_t* out = nullptr;
    int32_t w, h;
    EXPECT_FALSE(tex_cache_try_load(zero, &out, &w, &h));
}

TEST(TexCacheOff, TouchesNothing) {
    const std::string root = temp_dir("texoff");
    scene_cache_set_enabled(false);
    cache_dirs_set_from_demo_path((root + "/scene.demo").c_str());
    const uint8_t px[4] = {1, 2, 3, 4};
    tex_cache_store(HASH, px, 1, 1);
    uint8_t* out = nullptr;
    int32_t w, h;
    EXPECT_FALSE(tex_cache_try_load(HASH, &out, &w, &h));
    EXPECT_EQ(count_entries(root), 0);
    remove_tree(root);
}

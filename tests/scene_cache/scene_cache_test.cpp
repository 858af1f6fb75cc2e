/*
 * Checks the cache's hash text, size arithmetic, choice of directories and file store. The
 * directory test changes the process-wide switch and paths and ends with caching off. The store
 * test works on real files under the current directory and removes them itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "scene_cache/cache_switch.h"
#include "scene_cache/scene_cache.h"

TEST(SceneCache, HashText) {
    uint8_t h[16] = {0x8F, 0xF3};
    h[15] = 0x0a;
    char text[33];
    cache_hash_to_hex(h, text);
    // The 13 zero bytes between give 26 digits, and 0x0a keeps its leading zero.
    EXPECT_EQ(std::string(text), "8ff3" + std::string(26, '0') + "0a");
    EXPECT_FALSE(cache_hash_is_zero(h));
    const uint8_t zero[16] = {};
    EXPECT_TRUE(cache_hash_is_zero(zero));
}

// The limit is inclusive: 3 x 4 passes at 12 and fails at 11. 2^32 x 2^32 would wrap to 0 in 64
// bits and must be refused, while 2^31 x 2^32 = 2^63 still fits.
TEST(SceneCache, SafeByteCount) {
    struct Case {
        uint64_t a, b, limit;
        bool ok;
        uint64_t out;
    } cases[] = {
        {3, 4, 100, true, 12},
        {3, 4, 12, true, 12},
        {3, 4, 11, false, 0},
        {UINT64_MAX, 0, 0, true, 0},
        {UINT64_MAX, 2, UINT64_MAX, false, 0},
        {1ull << 32, 1ull << 32, UINT64_MAX, false, 0},
        {1ull << 31, 1ull << 32, UINT64_MAX, true, 1ull << 63},
    };
    for (const Case& c : cases) {
        // 77 matches no expected product, so a success that leaves out unwritten is noticed.
        uint64_t out = 77;
        EXPECT_EQ(cache_safe_byte_count(c.a, c.b, c.limit, &out), c.ok) << c.a << "x" << c.b;
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

// The path is cut at its last separator, slash or backslash, and the cache names are joined with a
// slash. A bare file name gives a relative directory.
TEST(SceneCache, DirectoriesFromDemoPath) {
    scene_cache_set_enabled(true);
    struct Case {
        const char* demo;
        const char* tex;
    } cases[] = {
        {"scene.demo", ".nivra_cache/tex"},
        {"/data/show/scene.demo", "/data/show/.nivra_cache/tex"},
        {"C:\\show\\scene.demo", "C:\\show/.nivra_cache/tex"},
        {"a/b\\scene.demo", "a/b/.nivra_cache/tex"},
    };
    for (const Case& c : cases) {
        cache_dirs_set_from_demo_path(c.demo);
        EXPECT_STREQ(cache_dir(CACHE_TEX), c.tex) << c.demo;
    }
    cache_dirs_set_from_demo_path("/data/show/scene.demo");
    EXPECT_STREQ(cache_dir(CACHE_ENV), "/data/show/.nivra_cache/env");
    EXPECT_STREQ(cache_dir(CACHE_MESHBUF), "/data/show/.nivra_cache/meshbuf");

    // A directory part that leaves no room for the cache names turns caching off.
    std::string long_dir(1000, 'd');
    // The edge lies between the two lengths tried: 1000 characters are refused, 999 are accepted.
    cache_dirs_set_from_demo_path((long_dir + "/scene.demo").c_str());
    EXPECT_STREQ(cache_dir(CACHE_TEX), "");
    std::string fits(999, 'd');
    cache_dirs_set_from_demo_path((fits + "/scene.demo").c_str());
    EXPECT_STRNE(cache_dir(CACHE_TEX), "");

    // With the switch off even a valid path leaves the names empty.
    scene_cache_set_enabled(false);
    cache_dirs_set_from_demo_path("/data/show/scene.demo");
    EXPECT_STREQ(cache_dir(CACHE_MESHBUF), "");
}

TEST(SceneCache, EnsureDirAndStore) {
    const std::string root = "scene_cache_test_dir";
    const std::string nested = root + "/a/b/c";
    // One call has to make all four levels, the root included.
    cache_ensure_dir_path(nested.c_str());
    struct stat st;
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    const std::string file = nested + "/x.bin";
    const char head[] = "DTX1";
    const char body[] = "pixels";
    // The sizes 4 and 6 leave out the string terminators, so the file is exactly 10 bytes.
    CacheWritePart parts[] = {{head, 4}, {body, 6}};
    ASSERT_TRUE(cache_store_file(file.c_str(), parts, 2));
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    // The buffer is larger than the file, so surplus bytes would raise the count above 10.
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 10u);
    fclose(f);
    EXPECT_EQ(std::string(buf, 10), "DTX1pixels");
    // A store into a missing directory fails quietly and leaves nothing.
    EXPECT_FALSE(cache_store_file((root + "/missing/y.bin").c_str(), parts, 2));
    remove(file.c_str());
    // Deepest first, because rmdir removes only empty directories; the last entry, "", is the root
    // itself.
    for (const char* d : {"/a/b/c", "/a/b", "/a", ""}) rmdir((root + d).c_str());
}

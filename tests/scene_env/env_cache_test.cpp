// The environment cache "DENV": store then load, every miss rule, caching off.
#include <cstring>

#include "scene_cache/cache_switch.h"
#include "scene_cache/env_cache_file.h"
#include "scene_cache/scene_cache.h"
#include "scene_env/env_cache.h"
#include "scene_env/env_texture.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

// Stores three small GL textures and their SH floats under one hash, then loads them back or
// damages the stored bytes and expects a miss. Prepared supplies the textures, the fixture
// supplies a temporary cache directory and the expected file path, and the texel comparison reads
// both sides back from GL. The tests need a current GL context before they build a Prepared. The
// header offsets patched by the miss cases follow the file layout, so a layout change has to be
// carried over here.
const uint8_t HASH[16] = {0xab, 0xcd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Small stand-ins for prepared textures, with values that exercise halves.
struct Prepared {
    // Prepared owns these three names and its destructor deletes them, so a copy would delete them
    // twice.
    GLuint env = 0, irr = 0, pre = 0;
    float sh[27];
    Prepared() {
        std::vector<float> eq(32 * 16 * 3), faces(6 * 6 * 6 * 3), levels;
        for (size_t i = 0; i < eq.size(); ++i) eq[i] = 0.001f + 37.0f * static_cast<float>(i % 97) / 97.0f;
        for (size_t i = 0; i < faces.size(); ++i) faces[i] = 0.25f + 0.01f * static_cast<float>(i % 13);
        for (int m = 0; m < 8; ++m) {
            // Level m holds six faces of (128 >> m) squared texels, down to 1 x 1 at m = 7. The
            // base value 1 / (1 + m) differs per level, so swapped levels show in the comparison.
            for (int n = 0; n < 6 * (128 >> m) * (128 >> m) * 3; ++n) levels.push_back(1.0f / (1 + m) + 0.001f * (n % 7));
        }
        env = env_create_equirect_texture(eq.data(), 32, 16, GL_FLOAT);
        irr = env_create_irradiance_cube(faces.data(), 6, GL_FLOAT);
        pre = env_create_prefilter_cube(levels.data(), 8, GL_FLOAT);
        // Multiples of 0.1234567 less a third give floats with full mantissas, so a detour through
        // halves would fail the bitwise comparison of the SH values.
        for (int i = 0; i < 27; ++i) sh[i] = 0.1234567f * static_cast<float>(i) - 1.0f / 3.0f;
    }
    ~Prepared() {
        GLuint names[3] = {env, irr, pre};
        glDeleteTextures(3, names);
    }
};

struct EnvCacheTest : testing::Test {
    std::string root, dir, file;
    void SetUp() override {
        ASSERT_TRUE(gl_context()) << "no GL context";
        root = temp_dir("env");
        scene_cache_set_enabled(true);
        cache_dirs_set_from_demo_path((root + "/scene.demo").c_str());
        dir = cache_dir(CACHE_ENV);
        cache_ensure_dir_path(dir.c_str());
        file = dir + "/abcd0000000000000000000000000001.bin";
    }
    void TearDown() override {
        cache_dirs_clear();
        scene_cache_set_enabled(false);
        // When the context check in SetUp fails, SetUp returns before root is set, yet TearDown
        // still runs; the guard keeps an empty path away from remove_tree.
        if (!root.empty()) remove_tree(root);
    }
    bool try_load(GLuint* env, GLuint* irr, GLuint* pre, int32_t* w, int32_t* h, int32_t* mips, float sh[27]) {
        // The wrapper groups the texture names first, while the library call puts the size between
        // env and irr. Swapping irr and pre would still compile, as both are GLuint pointers.
        return env_cache_try_load(HASH, env, w, h, irr, pre, mips, sh);
    }
};

void expect_same_texels(GLenum bind, GLuint a, GLuint b, GLenum target, int level) {
    const std::vector<float> x = read_rgb(bind, a, target, level), y = read_rgb(bind, b, target, level);
    ASSERT_EQ(x.size(), y.size());
    // Two failed readbacks would be equal in size and compare no texels, so an empty result counts
    // as a failure.
    ASSERT_FALSE(x.empty());
    // Both are RGB16F: a stored and reloaded texel is the same half.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], y[i], std::fabs(y[i]) * 1e-3f) << i;
}

}  // namespace

TEST_F(EnvCacheTest, StoreThenLoad) {
    Prepared p;
    env_cache_store(HASH, p.env, 1024, 512, p.irr, p.pre, 8, p.sh);
    const std::vector<uint8_t> bytes = read_file(file);
    // 140 bytes are 32 of leading fields plus 27 SH floats; texels take 6 bytes, three halves
    // each. The 8 prefilter levels hold 21845 texels per face (16384 + 4096 + ... + 1), which
    // makes 790928 bytes in all.
    ASSERT_EQ(bytes.size(), 140u + 32 * 16 * 6 + 6 * 36 * 6 + 6 * 6 * 21845);
    EXPECT_EQ(memcmp(bytes.data(), "DENV\x03\0\0\0", 8), 0);
    EXPECT_EQ(count_entries(dir), 1) << "no temporary file stays behind";

    GLuint env = 0, irr = 0, pre = 0;
    int32_t w = 0, h = 0, mips = 0;
    float sh[27];
    ASSERT_TRUE(try_load(&env, &irr, &pre, &w, &h, &mips, sh));
    // The size passed to the store comes back as given; it is independent of the 32 x 16 texture
    // stored with it.
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(mips, 8);
    EXPECT_EQ(memcmp(sh, p.sh, sizeof sh), 0) << "SH floats bit for bit";
    expect_same_texels(GL_TEXTURE_2D, env, p.env, GL_TEXTURE_2D, 0);
    GLint levels = 0;
    glBindTexture(GL_TEXTURE_2D, env);
    // Despite its name, levels receives the width of mip level 1: half of 32 when the chain
    // exists.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levels);
    EXPECT_EQ(levels, 16) << "the mip chain is regenerated";
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int f = 0; f < 6; ++f) {
        expect_same_texels(GL_TEXTURE_CUBE_MAP, irr, p.irr, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0);
        for (int m = 0; m < 8; ++m) expect_same_texels(GL_TEXTURE_CUBE_MAP, pre, p.pre, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, m);
    }
    GLuint names[3] = {env, irr, pre};
    glDeleteTextures(3, names);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EnvCacheTest, Misses) {
    Prepared p;
    env_cache_store(HASH, p.env, 1024, 512, p.irr, p.pre, 8, p.sh);
    const std::vector<uint8_t> good = read_file(file);
    // The patches and cuts below index into good, so a store that wrote nothing must stop the test
    // here.
    ASSERT_GT(good.size(), 200u);
    auto with_i32 = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        uint8_t le[4];
        for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        memcpy(b.data() + at, le, 4);
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
    // Offsets 8 and 12 hold the caller's size, 16 the texture width, 24 the irradiance face size
    // and 28 the mip count. A texture width of 16384 is within the limit but needs 16384 * 16 * 6
    // = 1572864 bytes, more than the file has. Cutting at 100 leaves 68 of the 108 SH bytes.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 1", with_i32(4, 1)},
        {"magic", [&] { auto b = good; b[0] = 'X'; return b; }()},
        {"width 20000", with_i32(8, 20000)},
        {"height 0", with_i32(12, 0)},
        {"texture width 16385", with_i32(16, 16385)},
        {"irradiance face 4097", with_i32(24, 4097)},
        {"mip count 0", with_i32(28, 0)},
        {"mip count 17", with_i32(28, 17)},
        {"texture larger than the file", with_i32(16, 16384)},
        {"truncated in the SH", cut(100)},
        {"truncated in the prefiltered payload", cut(good.size() - 10)},
        {"header only", cut(140)},
        {"empty", {}},
    };
    GLint before = 0;
    for (const Case& c : cases) {
        write_file(file, c.bytes);
        GLuint env = 0, irr = 0, pre = 0, probe = 0;
        int32_t w = -1, h = -1, mips = -1;
        float sh[27] = {};
        EXPECT_FALSE(try_load(&env, &irr, &pre, &w, &h, &mips, sh)) << c.what;
        EXPECT_EQ(env | irr | pre, 0u) << c.what;
        EXPECT_EQ(w, -1) << c.what;
        // No texture was created: the next name is the one after the last.
        glGenTextures(1, &probe);
        // The first case has no earlier name to compare with. This relies on the driver handing
        // out rising names without reusing the deleted probe: after probe 10, a miss that briefly
        // made a texture would push the next probe to 12.
        if (before) {
            EXPECT_EQ(static_cast<GLint>(probe), before + 1) << c.what;
        }
        before = static_cast<GLint>(probe);
        glDeleteTextures(1, &probe);
    }
}

TEST_F(EnvCacheTest, NothingStoredForMissingTexturesOrZeroHash) {
    Prepared p;
    const uint8_t zero[16] = {};
    // Each call spoils one argument and keeps the others usable, so a file in the directory at the
    // end means one of these checks did not hold.
    env_cache_store(zero, p.env, 1, 1, p.irr, p.pre, 8, p.sh);
    env_cache_store(HASH, 0, 1, 1, p.irr, p.pre, 8, p.sh);
    env_cache_store(HASH, p.env, 1, 1, 0, p.pre, 8, p.sh);
    env_cache_store(HASH, p.env, 1, 1, p.irr, 0, 8, p.sh);
    env_cache_store(HASH, p.env, 1, 1, p.irr, p.pre, 9, p.sh);  // more levels than the texture has
    EXPECT_EQ(count_entries(dir), 0);
}

TEST(EnvCacheOff, TouchesNothing) {
    ASSERT_TRUE(gl_context()) << "no GL context";
    const std::string root = temp_dir("envoff");
    scene_cache_set_enabled(false);
    cache_dirs_set_from_demo_path((root + "/scene.demo").c_str());
    {
        // The inner block deletes the textures before the directory is inspected. The store gets
        // real textures and a nonzero hash, so the switch is what has to hold it back.
        Prepared p;
        env_cache_store(HASH, p.env, 1, 1, p.irr, p.pre, 8, p.sh);
        GLuint env = 0, irr = 0, pre = 0;
        int32_t w, h, mips;
        float sh[27];
        EXPECT_FALSE(env_cache_try_load(HASH, &env, &w, &h, &irr, &pre, &mips, sh));
    }
    EXPECT_EQ(count_entries(root), 0);
    remove_tree(root);
}

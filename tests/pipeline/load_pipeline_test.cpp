// The load pipeline with the GPU step installed: texture decode and upload,
// environment maps from memory, disk or preparation, reload, and the caches
// next to the demo file.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include "support/quiet_regex.h"  // std::regex

#include "pipeline_fixture.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"

using namespace pipeline_test;

namespace {

// The progress callback is a plain function with no user pointer, so its values go to a global.
// They pile up across loads and tests, and a test that reads them clears the list first.
std::vector<float> g_progress;
void record_progress(float p) { g_progress.push_back(p); }

// Moves the file's modification time by `seconds` without changing it.
void touch(const std::string& path, int seconds) {
    // The shift counts from the file's present time and not from now, so a reload can be provoked
    // without waiting for the clock. A failed ASSERT here leaves only this helper; the calling
    // test goes on.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct utimbuf t = {st.st_atime, st.st_mtime + seconds};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
}

// Gives each test its own directory, demo file path and empty Demo, with the GPU upload step
// installed. Tests write a demo file, then load or poll it, and check the printed lines, the
// Demo's fields and the GL objects behind them.
class Pipeline : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(gl_context()) << "no GL context";
        demo_set_upload_step(scene_gpu_upload_step());
        path_ = dir_.path() + "/scene.demo";
    }
    void TearDown() override {
        if (demo_) {
            // Unloading comes first because the GPU names it releases are stored in the Demo that
            // demo_free gives up.
            demo_unload(demo_);
            demo_free(demo_);
        }
        demo_set_upload_step(nullptr);
        // The cache switch and the upload step outlive the fixture, so both are set back here.
        // Tests that never touch the switch count on caching being off when they start.
        scene_cache_set_enabled(false);
    }
    void write(const DemoRecipe& recipe) { ASSERT_TRUE(dw_write_file(pipeline_demo(recipe), path_.c_str())); }
    // Loads into demo_ unless another Demo is given. The text printed by this load replaces last_,
    // so lines have to be checked before the next load or poll.
    bool load(Demo* demo = nullptr) {
        bool ok = false;
        last_ = capture([&] { ok = demo_load_with_progress(demo ? demo : demo_, path_.c_str(), record_progress); });
        return ok;
    }
    // True means a changed file was noticed and a reload tried, not that the reload worked; a
    // truncated file also gives true.
    bool poll() {
        bool reloaded = false;
        last_ = capture([&] { reloaded = demo_check_reload(demo_, nullptr); });
        return reloaded;
    }
    // Searches standard output only, for a substring anywhere in it; error text has to be looked
    // up in last_.err.
    bool printed(const std::string& line) const { return last_.out.find(line) != std::string::npos; }

    TempDir dir_{"load"};
    std::string path_;
    Demo* demo_ = demo_alloc();
    Captured last_;
};

TEST_F(Pipeline, UndecodableTexturesKeepSlotZeroAndTheLoadSucceeds) {
    // The first list of a recipe gives one texture per seed, with -1 for data that cannot be
    // decoded, and the second gives one environment per seed.
    DwDemo d = pipeline_demo({{1, -1, 2}, {}});
    d.textures[1].name = "broken";
    DwTexture unnamed = d.textures[1];
    // A record without a name is reported as '(unnamed)', so the two failures can be told apart in
    // the messages.
    unnamed.name = "";
    d.textures.push_back(unnamed);
    ASSERT_TRUE(dw_write_file(d, path_.c_str()));
    ASSERT_TRUE(load()) << last_.err;
    ASSERT_EQ(demo_->texture_count, 4);
    const bool decoded[4] = {true, false, true, false};
    // The scene's texture entries must carry the same GL names as the pool, including 0 for the
    // two that failed, so the slots after a failure do not shift.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texture_alive(demo_->textures[i].gl_id), decoded[i]) << i;
        EXPECT_EQ(demo_->scenes[0].textures[i].gl_id, demo_->textures[i].gl_id) << i;
    }
    const std::vector<std::string> errs = lines_starting(last_.err, "decode_pool:");
    // After sorting, '(' comes before 'b', which puts the unnamed texture first in the expected
    // list.
    std::vector<std::string> sorted = errs;  // workers finish in any order
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"decode_pool: failed to decode tex '(unnamed)'",
                                                "decode_pool: failed to decode tex 'broken'"}));
    EXPECT_EQ(lines_starting(last_.out, "  [decode_pool] 4 jobs across ").size(), 1u) << last_.out;
    // The records' sampling: texture 0 repeats, texture 2 clamps to its border;
    // both are colour.
    const GLint want_wrap[3] = {GL_REPEAT, 0, GL_CLAMP_TO_BORDER};
    for (int t : {0, 2}) {
        GLint wrap = 0, format = 0;
        glBindTexture(GL_TEXTURE_2D, demo_->textures[t].gl_id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(wrap, want_wrap[t]) << t;
        EXPECT_EQ(format, GL_SRGB8_ALPHA8) << t;
    }
    // Decoded textures hold their images, bottom row first.
    const GpuData gpu = read_gpu(demo_);
    for (int t : {0, 2}) {
        const int seed = t == 0 ? 1 : 2;
        // 4 x 4 pixels of 4 bytes each.
        ASSERT_EQ(gpu.textures[t].size(), 64u);
        // Row 0 on the GPU is the image's row 3. For texture 0 its first byte is 1 * 37 + 48 * 11
        // = 565, which wraps to 53 in a byte.
        for (int row = 0; row < 4; ++row)
            for (int b = 0; b < 16; ++b)
                EXPECT_EQ(gpu.textures[t][row * 16 + b], static_cast<uint8_t>(seed * 37 + ((3 - row) * 16 + b) * 11))
                    << "texture " << t << " row " << row << " byte " << b;
    }
}

// The load lines, their order and the progress values of a whole load.
TEST_F(Pipeline, LinesAndProgressOfALoad) {
    // The directory is new, so the cache starts empty: neither texture hits, and only the second
    // environment can find something stored.
    scene_cache_set_enabled(true);
    write({{1, 2}, {1, 1}});  // the second map hits the cache file the first one stored
    g_progress.clear();
    ASSERT_TRUE(load()) << last_.err;
    // Regular expressions for whole lines, in the order they must appear. Timings match as digits,
    // while counts and the order of the stages are fixed.
    const std::vector<std::string> want = {
        "  \\[load\\] mesh pool   *\\d+\\.\\d\\ds",
        "  \\[load\\] tex cache hits   0 / 2",
        "  \\[load\\] tex read   +\\d+\\.\\d\\d s",
        "  \\[decode_pool\\] 2 jobs across 2 workers",
        "  \\[load\\] tex decode   +\\d+\\.\\d\\d s",
        "  \\[load\\] tex upload   +\\d+\\.\\d\\d s",
        "  \\[load\\] tex pool    *\\d+\\.\\d\\ds",
        "  \\[load\\] env cache: 0 mem / 1 disk / 1 convolved",
        "  \\[load\\] env pool    *\\d+\\.\\d\\ds",
        "  \\[load\\] scenes      *\\d+\\.\\d\\ds",
    };
    // Leaves out the lines beginning with "  [scene". The "  [load] scenes" line stays, since its
    // first eight characters differ.
    std::vector<std::string> got;
    for (const std::string& l : lines_starting(last_.out, "  ["))
        if (l.compare(0, 8, "  [scene") != 0) got.push_back(l);
    ASSERT_EQ(got.size(), want.size()) << last_.out;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(std::regex_match(got[i], std::regex(want[i]))) << got[i];
    // Exactly one preparation for two environments: the second has the same source and is read
    // from the cache file.
    EXPECT_EQ(lines_starting(last_.out, "  Loaded env texture: 64x32 -> 4096x2048 (AVIF)").size(), 1u);
    EXPECT_TRUE(printed("  env pool[1]: disk-cache (64x32)\n")) << last_.out;
    // Mesh pool by position (below 0.5), the texture marks, one value per
    // environment, the scenes by position, then 1.
    ASSERT_GE(g_progress.size(), 8u);
    EXPECT_LT(g_progress[0], 0.5f);
    // Counted from the end, because the number of mesh pool values is left open. The last two
    // entries are the single scene's value and the final 1, so these five are three texture marks
    // and two environments: 0.5 + 0.25 * 0 / 2 = 0.5 and 0.5 + 0.25 * 1 / 2 = 0.625. A second
    // scene or environment would shift the window.
    const std::vector<float> middle(g_progress.end() - 7, g_progress.end() - 2);
    const std::vector<float> want_middle = {0.40f, 0.43f, 0.47f, 0.5f, 0.625f};
    EXPECT_EQ(middle, want_middle);
    EXPECT_GE(g_progress[g_progress.size() - 2], 0.75f);
    EXPECT_EQ(g_progress.back(), 1.0f);
}

TEST_F(Pipeline, ReloadTakesUnchangedEnvironmentsFromMemory) {
    write({{1}, {1, 2}});
    ASSERT_TRUE(load()) << last_.err;
    // Copies, not references: the reload overwrites demo_->envs, and the old GL names are needed
    // for the comparisons.
    const Env a = demo_->envs[0], b = demo_->envs[1];
    ASSERT_TRUE(texture_alive(a.env_tex) && texture_alive(a.irr_tex) && texture_alive(a.prefilter_tex));
    EXPECT_FALSE(poll()) << "unchanged file";

    // Touched, not changed: a full reload, both maps from memory.
    touch(path_, 5);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(printed("Demo file changed, reloading...\n"));
    EXPECT_TRUE(printed("  env pool[0]: mem-cache (64x32)\n  env pool[1]: mem-cache (64x32)\n")) << last_.out;
    EXPECT_FALSE(printed("Loaded env texture")) << "no environment prepared again";
    // The same GL name, not just equal contents, shows that the texture was handed over to the
    // reloaded demo.
    EXPECT_EQ(demo_->envs[0].env_tex, a.env_tex);
    EXPECT_EQ(demo_->envs[1].prefilter_tex, b.prefilter_tex);
    EXPECT_EQ(memcmp(demo_->envs[1].sh, b.sh, sizeof b.sh), 0);
    EXPECT_EQ(demo_->envs[1].sun_dir[0], 2.0f) << "sun values come from the file";
    EXPECT_EQ(demo_->scenes[0].env_tex, a.env_tex);

    // Map 0 gone, map 1 now first: taken from memory, map 0's textures deleted.
    write({{1}, {2}});
    // Ten seconds and not five again: a rewrite within the same second as the first one, moved by
    // 5, would end up with the very time already seen at the last reload.
    touch(path_, 10);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(printed("  env pool[0]: mem-cache (64x32)\n")) << last_.out;
    EXPECT_FALSE(printed("Loaded env texture"));
    EXPECT_EQ(demo_->env_count, 1);
    EXPECT_EQ(demo_->envs[0].env_tex, b.env_tex);
    EXPECT_EQ(demo_->envs[0].irr_tex, b.irr_tex);
    // Textures that no environment took over must be deleted by the reload, or each edit of the
    // file would leak a set.
    for (GLuint name : {a.env_tex, a.irr_tex, a.prefilter_tex}) EXPECT_FALSE(texture_alive(name)) << name;
    EXPECT_TRUE(texture_alive(b.prefilter_tex));
}

TEST_F(Pipeline, PlainLoadIsTheLoadWithoutProgress) {
    write({{1}, {1}});
    // Values left by an earlier test would make the emptiness check below fail.
    g_progress.clear();
    bool ok = false;
    last_ = capture([&] { ok = demo_load(demo_, path_.c_str()); });
    ASSERT_TRUE(ok) << last_.err;
    EXPECT_TRUE(printed("Demo loaded: 1 scene(s)")) << last_.out;
    EXPECT_TRUE(g_progress.empty());
    EXPECT_STREQ(demo_->path, path_.c_str());
    EXPECT_TRUE(texture_alive(demo_->textures[0].gl_id));
    EXPECT_NE(demo_->envs[0].env_tex, 0u);
    EXPECT_FALSE(poll()) << "watched like any load from a file";
}

TEST_F(Pipeline, MissingFileAndUnloadReleaseEveryGpuObject) {
    write({{1}, {1}});
    ASSERT_TRUE(load()) << last_.err;
    // The names are saved first, because the failing load empties the Demo that holds them.
    const GLuint tex = demo_->textures[0].gl_id, env = demo_->envs[0].env_tex, irr = demo_->envs[0].irr_tex;
    const std::string missing = dir_.path() + "/gone.demo";
    Captured c = capture([&] { EXPECT_FALSE(demo_load_with_progress(demo_, missing.c_str(), nullptr)); });
    EXPECT_EQ(c.err, "demo_load: cannot open/map '" + missing + "'\n");
    // Counts are not negative, so a sum of 0 means that each pool is empty. A failed load
    // therefore does not keep the old scene.
    EXPECT_EQ(demo_->scene_count + demo_->mesh_count + demo_->texture_count + demo_->env_count, 0);
    for (GLuint name : {tex, env, irr}) EXPECT_FALSE(texture_alive(name)) << name;
    EXPECT_STREQ(demo_->path, path_.c_str()) << "the watch of the last good load stays";

    // Unloading releases every GPU object of the pools; a second unload is harmless.
    ASSERT_TRUE(load());
    // A reference, so the checks after the unload see the emptied Demo, while the key and texture
    // names below are copies that outlive it.
    const Demo& d = *demo_;
    const GeomKey key = d.meshes[0].keys[0];
    const std::vector<GLuint> textures = {d.textures[0].gl_id, d.envs[0].env_tex, d.envs[0].irr_tex,
                                          d.envs[0].prefilter_tex};
    for (GLuint name : textures) ASSERT_TRUE(texture_alive(name));
    demo_unload(demo_);
    demo_unload(demo_);
    for (GLuint name : textures) EXPECT_FALSE(texture_alive(name)) << name;
    EXPECT_FALSE(glIsBuffer(key.vbo));
    EXPECT_FALSE(glIsBuffer(key.ebo));
    EXPECT_FALSE(glIsVertexArray(key.vao));
    EXPECT_EQ(d.scene_count + d.mesh_count + d.texture_count + d.env_count + d.strip_count, 0);
    EXPECT_EQ(d.scenes[0].env_tex, 0u);
    EXPECT_STREQ(d.path, path_.c_str());
    // Unloading keeps the path and what is known of the file, so an unchanged file does not bring
    // the scene back.
    EXPECT_FALSE(poll()) << "the file is unchanged";
}

TEST_F(Pipeline, FailedReloadIsRetriedAtLaterPolls) {
    write({{}, {}});
    ASSERT_TRUE(load());
    std::vector<uint8_t> good;
    ASSERT_TRUE(dw_write(pipeline_demo({{1}, {}}), &good));
    FILE* f = fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(good.data(), 1, good.size() / 2, f);  // an export caught half-way
    fclose(f);
    // Nothing touches the file between the two polls, yet the second one tries again: a failed
    // reload must not mark the file as seen. Otherwise an export that finished without a newer
    // time could be missed.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(poll()) << "poll " << i;
        EXPECT_TRUE(printed("Demo file changed, reloading...\n"));
        EXPECT_FALSE(printed("Demo loaded:"));
    }
    f = fopen(path_.c_str(), "wb");
    fwrite(good.data(), 1, good.size(), f);
    fclose(f);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(printed("Demo loaded: 1 scene(s)")) << last_.out;
    EXPECT_TRUE(texture_alive(demo_->textures[0].gl_id));
    // Once a load succeeds the retries stop.
    EXPECT_FALSE(poll());
}

TEST_F(Pipeline, LoadFromMemoryIsNeverWatched) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(pipeline_demo({{1}, {}}), &bytes));
    // Points temporary files at the fixture's directory, which is empty because this test writes
    // no demo file. Any file the load created there would show up in entries().
    setenv("TMPDIR", dir_.path().c_str(), 1);
    bool ok = false;
    last_ = capture([&] { ok = demo_load_from_memory(demo_, bytes.data(), bytes.size(), nullptr); });
    unsetenv("TMPDIR");
    ASSERT_TRUE(ok) << last_.err;
    // Read where it lies: no temporary file, so no file line either.
    EXPECT_FALSE(printed("Mapped ")) << last_.out;
    EXPECT_TRUE(printed("Demo loaded: 1 scene(s)")) << last_.out;
    // Without a path there is nothing to watch, which is why the poll below returns false and
    // prints nothing.
    EXPECT_STREQ(demo_->path, "");
    EXPECT_TRUE(texture_alive(demo_->textures[0].gl_id));
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{}) << "nothing written to the temporary directory, caches off";
    EXPECT_FALSE(poll());
    EXPECT_EQ(last_.out, "");
}

// A cold load, a warm one (every cache hits) and a reload (environments from
// memory) put the same data on the GPU.
TEST_F(Pipeline, ColdWarmAndReloadGiveTheSameGpuData) {
    scene_cache_set_enabled(true);
    write({{1, 2}, {1}});
    ASSERT_TRUE(load()) << last_.err;
    const GpuData cold = read_gpu(demo_);
    ASSERT_EQ(cold.textures.size(), 2u);
    // One environment reads back as 1 + 6 + 48 = 55 images. Checking the counts first keeps the
    // comparisons below from passing on data that is equal only because it is missing.
    ASSERT_EQ(cold.envs.size(), 1u + 6 + 6 * 8);
    ASSERT_EQ(cold.vertices.size(), 1u);

    // A second, empty Demo has no environments in memory to reuse, so this load has to take them
    // from disk.
    Demo* warm_demo = demo_alloc();
    ASSERT_TRUE(load(warm_demo)) << last_.err;
    EXPECT_TRUE(printed("  [load] tex cache hits   2 / 2\n"));
    EXPECT_TRUE(printed("  env pool[0]: disk-cache (64x32)\n"));
    EXPECT_TRUE(printed("  [load] env cache: 0 mem / 1 disk / 0 convolved\n"));
    EXPECT_FALSE(printed("Loaded env texture")) << "nothing prepared again";
    // Read back before the unload, which deletes the textures it comes from.
    const GpuData warm = read_gpu(warm_demo);
    demo_unload(warm_demo);
    demo_free(warm_demo);
    EXPECT_TRUE(warm == cold);

    touch(path_, 5);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(printed("  [load] env cache: 1 mem / 0 disk / 0 convolved\n")) << last_.out;
    EXPECT_TRUE(read_gpu(demo_) == cold);
}

// Release behaviour: nothing next to the demo is read, written or created.
TEST_F(Pipeline, CachingOffTouchesNoFile) {
    write({{1}, {1}});
    ASSERT_TRUE(load()) << last_.err;
    EXPECT_FALSE(printed("tex cache hits"));
    EXPECT_FALSE(printed("env cache:"));
    // The demo file alone: with caching off, the load must not even create the cache directory.
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"./scene.demo"});

    // A cache left by a development run, with a texture file that lies: not
    // consulted, not rewritten.
    write({{1}, {}});
    scene_cache_set_enabled(true);
    ASSERT_TRUE(load());
    // The true pixels, taken before the cache file is overwritten, are the reference for the load
    // with caching off.
    const std::vector<uint8_t> real = read_gpu(demo_).textures[0];
    const std::vector<std::string> dev_entries = dir_.entries();
    std::string tex_file;
    // rfind with position 0 tests for a prefix. The recipe has a single texture, so one file is
    // expected there.
    for (const std::string& e : dev_entries)
        if (e.rfind("./.nivra_cache/tex/", 0) == 0) tex_file = dir_.path() + "/" + e;
    ASSERT_FALSE(tex_file.empty());
    FILE* f = fopen(tex_file.c_str(), "wb");
    // Twelve header bytes, then 64 bytes left at zero, as many as the real image has. A load that
    // used this file would show zeros instead of the pattern made from seed 1.
    const uint8_t lie[12 + 64] = {'D', 'T', 'X', '1', 4, 0, 0, 0, 4, 0, 0, 0};
    fwrite(lie, 1, sizeof lie, f);
    fclose(f);
    scene_cache_set_enabled(false);
    ASSERT_TRUE(load());
    EXPECT_EQ(read_gpu(demo_).textures[0], real);
    // The same list of names as before, together with the size check below, shows that the load
    // neither added, removed nor replaced a cache file.
    EXPECT_EQ(dir_.entries(), dev_entries);
    struct stat st;
    ASSERT_EQ(stat(tex_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(sizeof lie));
}

}  // namespace

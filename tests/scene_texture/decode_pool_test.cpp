// The decode pool: worker counts, decoding, failures, cache hits and stores.
#include <cstring>

#include "scene_cache/cache_switch.h"
#include "scene_cache/scene_cache.h"
#include "scene_cache/tex_cache.h"
#include "scene_texture/decode_pool.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

// The pool size is the processor count held between 2 and 16, and the workers for a batch are the
// smaller of that size and the job count. So 64 processors with 100 jobs give 16, 8 with 3 give 3,
// and no jobs give no workers.
TEST(DecodePool, WorkerCountRule) {
    struct Case {
        int processors;
        uint32_t jobs;
        int workers;
        int pool_size;
    } cases[] = {
        {1, 2, 2, 2},  {1, 1, 1, 2},   {64, 100, 16, 16}, {8, 3, 3, 8},
        {4, 6, 4, 4},  {32, 6, 6, 16}, {32, 48, 16, 16},  {2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        demo_set_processor_count_override(c.processors);
        EXPECT_EQ(demo_worker_count(), c.pool_size) << c.processors;
        EXPECT_EQ(demo_workers_for_jobs(c.jobs), c.workers) << c.processors << " " << c.jobs;
    }
    // Zero removes the override. The real machine's count is unknown, so only the bounds can be
    // checked.
    demo_set_processor_count_override(0);
    EXPECT_GE(demo_worker_count(), 2);
    EXPECT_LE(demo_worker_count(), 16);
}

TEST(DecodePool, DecodesEveryJobAndReportsFailures) {
    // Three processors fix the worker count, and with it the summary line compared below.
    demo_set_processor_count_override(3);
    const std::vector<uint8_t> good = avif_rgba(2, 2, rgba_rows(2, 2, {0x10203040u}));
    TexDecodeJob jobs[5] = {};
    // Each job gets its own malloc copy because the cleanup loop frees every image separately.
    auto give = [](TexDecodeJob& j, const std::vector<uint8_t>& bytes) {
        j.image = static_cast<uint8_t*>(malloc(bytes.size()));
        memcpy(j.image, bytes.data(), bytes.size());
        j.image_size = static_cast<uint32_t>(bytes.size());
    };
    give(jobs[0], good);
    give(jobs[1], {1, 2, 3});
    snprintf(jobs[1].name, sizeof jobs[1].name, "broken.png");
    give(jobs[2], {9, 9, 9, 9});  // unnamed
    // This job has no encoded bytes. It is left alone by the decoder, yet still counts among the 5
    // jobs reported.
    jobs[3].pixels = static_cast<uint8_t*>(calloc(4, 1));  // a cache hit: untouched
    jobs[3].width = jobs[3].height = 1;
    jobs[3].cache_hit = 1;
    give(jobs[4], good);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    decode_pool_run(jobs, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "  [decode_pool] 5 jobs across 3 workers\n");
    // The messages are searched for one by one, since workers may finish the two broken jobs in
    // either order.
    EXPECT_NE(err.find("decode_pool: failed to decode tex 'broken.png'\n"), std::string::npos);
    EXPECT_NE(err.find("decode_pool: failed to decode tex '(unnamed)'\n"), std::string::npos);

    for (int i : {0, 4}) {
        ASSERT_NE(jobs[i].pixels, nullptr);
        EXPECT_EQ(jobs[i].width, 2);
        EXPECT_EQ(jobs[i].height, 2);
        EXPECT_EQ(jobs[i].pixels[0], 0x10);
    }
    EXPECT_EQ(jobs[1].pixels, nullptr);
    EXPECT_EQ(jobs[2].pixels, nullptr);
    EXPECT_EQ(jobs[3].width, 1);
    // Failed jobs hold null pixels and the cache hit a null image; free accepts both.
    for (TexDecodeJob& j : jobs) {
        free(j.image);
        free(j.pixels);
    }
    // The override is process-wide, so it is removed before other tests run.
    demo_set_processor_count_override(0);
}

TEST(DecodePool, NothingToDoPrintsNothing) {
    testing::internal::CaptureStdout();
    decode_pool_run(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Jobs 0 and 1 share a hash and ask to be stored, while job 2 has its own hash and does not. One
// entry on disk therefore shows both that duplicates collapse and that job 2 was skipped; storing
// it would give two.
TEST(DecodePool, StoresOnlyDecodesReadFromTheFile) {
    const std::string root = temp_dir("pool");
    scene_cache_set_enabled(true);
    cache_dirs_set_from_demo_path((root + "/d.demo").c_str());
    cache_ensure_dir_path(cache_dir(CACHE_TEX));
    const std::vector<uint8_t> good = avif_rgba(3, 1, rgba_rows(3, 1, {0xFFFFFFFFu}));
    // Two records of one image: both workers may store the same hash at once.
    TexDecodeJob jobs[3] = {};
    for (int i = 0; i < 3; ++i) {
        // All jobs point into the same vector, so only their pixels are freed at the end.
        jobs[i].image = const_cast<uint8_t*>(good.data());
        jobs[i].image_size = static_cast<uint32_t>(good.size());
        jobs[i].hash[0] = static_cast<uint8_t>(i == 2 ? 2 : 1);
        jobs[i].needs_store = i < 2;
    }
    testing::internal::CaptureStdout();
    decode_pool_run(jobs, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_entries(cache_dir(CACHE_TEX)), 1);
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(tex_cache_try_load(jobs[0].hash, &px, &w, &h));
    EXPECT_EQ(w, 3);
    // Three pixels of four bytes make the 12 bytes compared.
    EXPECT_EQ(memcmp(px, jobs[0].pixels, 12), 0);
    free(px);
    for (TexDecodeJob& j : jobs) free(j.pixels);
    // Cache paths and the switch are shared state, so both are reset before the directory is
    // removed.
    cache_dirs_clear();
    scene_cache_set_enabled(false);
    remove_tree(root);
}

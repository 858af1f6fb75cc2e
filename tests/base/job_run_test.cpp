// The job runner under the decode pool and the environment precomputation:
// every job exactly once, the worker-count rule, and thread starts that fail.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/job_run.h"
#include "scene_texture/decode_pool.h"

namespace {

// Shared by all workers of a run through ctx. Inserting into the set needs the lock, while the
// counters are atomic. Atomics can be neither copied nor moved, so the vector gets its final size
// in the constructor.
struct Tally {
    std::vector<std::atomic<int>> runs;
    std::mutex lock;
    std::set<std::thread::id> threads;
    explicit Tally(size_t n) : runs(n) {}
};

void count_job(void* ctx, uint32_t i) {
    Tally* t = static_cast<Tally*>(ctx);
    t->runs[i].fetch_add(1);
    std::lock_guard<std::mutex> g(t->lock);
    t->threads.insert(std::this_thread::get_id());
}

// Valid once job_run has returned and no worker is still counting; a skipped job reads 0, a
// repeated one 2 or more.
void expect_each_once(const Tally& t, const char* what) {
    for (size_t i = 0; i < t.runs.size(); ++i) EXPECT_EQ(t.runs[i].load(), 1) << what << ": job " << i;
}

}  // namespace

TEST(JobRun, EveryJobRunsExactlyOnceOnTheRulesWorkerCount) {
    struct Case {
        int processors;
        uint32_t jobs;
        // Expected is the processor count held between 2 and 16, then cut to the number of jobs: 1
        // processor with 2 jobs gives 2, 64 with 100 gives 16, 8 with 3 gives 3.
        int workers;
    } cases[] = {{1, 2, 2}, {1, 1, 1}, {64, 100, 16}, {8, 3, 3}, {3, 48, 3}, {32, 48, 16}, {2, 1000, 2}};
    for (const Case& c : cases) {
        demo_set_processor_count_override(c.processors);
        Tally t(c.jobs);
        const int used = job_run(c.jobs, demo_workers_for_jobs(c.jobs), count_job, &t);
        EXPECT_EQ(used, c.workers) << c.processors << " processors, " << c.jobs << " jobs";
        // An upper bound, since a worker may find every job already taken and never record its id.
        EXPECT_LE(static_cast<int>(t.threads.size()), c.workers);
        EXPECT_EQ(t.threads.count(std::this_thread::get_id()), 0u) << "the caller only waits";
        expect_each_once(t, "all threads started");
    }
    demo_set_processor_count_override(0);
}

TEST(JobRun, NothingToDo) {
    Tally t(0);
    EXPECT_EQ(job_run(0, 4, count_job, &t), 0);
    EXPECT_TRUE(t.threads.empty());
}

TEST(JobRun, AFailedThreadStartLeavesTheJobsToTheCaller) {
    struct Case {
        int allowed;
        // The caller joins in once a start fails, so this is the allowed starts plus one: 3
        // allowed of 8 gives 4.
        int threads_used;
    } cases[] = {{0, 1}, {1, 2}, {3, 4}};
    for (const Case& c : cases) {
        job_run_limit_thread_starts(c.allowed);
        Tally t(200);
        testing::internal::CaptureStderr();
        const int used = job_run(200, 8, count_job, &t);
        const std::string err = testing::internal::GetCapturedStderr();
        job_run_limit_thread_starts(-1);
        EXPECT_EQ(used, c.threads_used) << c.allowed;
        EXPECT_NE(err.find("could not start worker thread"), std::string::npos) << err;
        expect_each_once(t, "failed starts");
        if (c.allowed == 0) {
            // With no worker started, the caller must have run all 200 jobs; otherwise the shares
            // depend on scheduling.
            EXPECT_EQ(t.threads.size(), 1u);
            EXPECT_EQ(t.threads.count(std::this_thread::get_id()), 1u);
        }
    }
}

TEST(JobRun, DecodePoolStillDecodesWithoutThreads) {
    TexDecodeJob jobs[3] = {};  // no image: each fails to decode, once
    snprintf(jobs[0].name, sizeof jobs[0].name, "a");
    snprintf(jobs[1].name, sizeof jobs[1].name, "b");
    snprintf(jobs[2].name, sizeof jobs[2].name, "c");
    job_run_limit_thread_starts(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    decode_pool_run(jobs, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    job_run_limit_thread_starts(-1);
    EXPECT_EQ(out, "  [decode_pool] 3 jobs across 1 workers\n");
    for (const char* n : {"'a'", "'b'", "'c'"}) {
        const size_t at = err.find(n);
        EXPECT_NE(at, std::string::npos) << n;
        // If the name was not found, at + 1 wraps to 0 and this search finds nothing either, so
        // only the check above fails.
        EXPECT_EQ(err.find(n, at + 1), std::string::npos) << n << " decoded twice";
    }
}

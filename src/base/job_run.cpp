/*
 * Threads draw job indexes from one JobRun record on the caller's stack, which workers reach
 * through a bare pointer, so job_run joins every started worker before returning.
 */
#include "base/job_run.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/platform_process.h"

namespace {

std::atomic<int> g_start_limit{-1};

struct JobRun {
    JobRunFn fn;
    void* ctx;
    uint32_t count;
    std::atomic<uint32_t> next;
};

void take_jobs(JobRun* run) {
    for (;;) {
        // fetch_add returns the value before the increment, so no two threads get the same index.
        // Each thread stops on one draw past the end: 3 jobs on 2 threads leave the counter at 5.
        const uint32_t i = run->next.fetch_add(1);
        if (i >= run->count) return;
        run->fn(run->ctx, i);
    }
}

void worker_main(void* arg) { take_jobs(static_cast<JobRun*>(arg)); }

int start_thread(PlatformThread* t, JobRun* run, int started) {
    const int limit = g_start_limit.load();
    // With a limit of 2, the starts at 0 and 1 go through and the third gets EAGAIN.
    if (limit >= 0 && started >= limit) return EAGAIN;
    return platform_thread_start(t, worker_main, run);
}

}  // namespace

void job_run_limit_thread_starts(int allowed) { g_start_limit.store(allowed); }

int job_run(uint32_t count, int workers, JobRunFn fn, void* ctx) {
    if (count == 0 || !fn) return 0;
    if (workers > JOB_RUN_MAX_WORKERS) workers = JOB_RUN_MAX_WORKERS;
    JobRun run;
    run.fn = fn;
    run.ctx = ctx;
    run.count = count;
    run.next.store(0);
    PlatformThread threads[JOB_RUN_MAX_WORKERS];
    int started = 0;
    for (int t = 0; t < workers; ++t) {
        const int rc = start_thread(&threads[started], &run, started);
        if (rc != 0) {
            fprintf(stderr, "job_run: could not start worker thread %d of %d (error %d); "
                    "the calling thread takes the jobs\n", t + 1, workers, rc);
            break;
        }
        ++started;
    }
    // After a failed start the calling thread is what keeps the jobs from
    // being dropped; the workers that did start share them with it.
    const bool helps = started < workers;
    if (helps) take_jobs(&run);
    for (int t = 0; t < started; ++t) platform_thread_join(&threads[t]);
    // If 4 workers are asked for and the third start fails, this gives 2 + 1 = 3.
    return started + (helps ? 1 : 0);
}

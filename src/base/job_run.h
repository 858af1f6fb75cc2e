// Runs a set of independent jobs on worker threads that take them from one
// shared atomic counter, so every job runs exactly once whatever the number
// of threads. The build has no exceptions, so threads are started with
// pthread_create: a thread that cannot be started is not fatal, the calling
// thread then takes jobs too, and with no worker at all it runs every job.
#pragma once

#include <cstdint>

typedef void (*JobRunFn)(void* ctx, uint32_t index);

enum { JOB_RUN_MAX_WORKERS = 16 };

// Calls fn(ctx, i) once for each i in 0..count-1 on min(workers, 16) threads
// and returns when all have returned. Returns the number of threads that took
// jobs: the workers started, plus the calling thread when a start failed
// (0 only when there was nothing to do).
int job_run(uint32_t count, int workers, JobRunFn fn, void* ctx);

// For tests: lets the first `allowed` thread starts of every later job_run
// succeed and fails the rest as pthread_create would under resource limits;
// a negative value restores normal starts.
void job_run_limit_thread_starts(int allowed);

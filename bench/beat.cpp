// Beat detection's cost: 5 minutes of 44.1 kHz stereo music (the built-in
// demo's music, repeated) at most 1 s of one core (target), and what the
// development run's first frame waits for it: only the worker's start.
//   detect: beat_detect on this thread, timed on its CPU clock.
//   start:  wall time of beat_worker_start (the loop goes on meanwhile),
//           beside the wall time until the worker's result is there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/audio_decode.h"
#include "audio/beat_detect.h"
#include "main/beat_worker.h"

namespace {

double thread_cpu_seconds(void) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double wall_seconds(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Five minutes of the built-in music, or empty when it is not built.
const std::vector<int16_t>& five_minutes(int* frames) {
    static std::vector<int16_t> pcm;
    static int n = 0;
    if (pcm.empty()) {
        AudioPcm src = {};
        if (audio_decode_file(NIVRA_BINARY_DIR "/builtin/scene.ogg", "bench_beat", &src) && src.channels == 2 &&
            src.rate == 44100) {
            n = 300 * 44100;
            pcm.resize((size_t)n * 2);
            for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = src.samples[i % ((size_t)src.frames * 2)];
        }
        free(src.samples);
    }
    *frames = n;
    return pcm;
}

void BM_Detect(benchmark::State& state) {
    int frames = 0;
    const std::vector<int16_t>& pcm = five_minutes(&frames);
    if (pcm.empty()) {
        state.SkipWithError("build the built-in demo first (its music is the input)");
        return;
    }
    double cpu = 0.0;
    BeatGrid g = {};
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        beat_detect(pcm.data(), frames, 2, 44100, &g);
        cpu = thread_cpu_seconds() - t0;
    }
    state.counters["core_seconds"] = cpu;
    printf("detect   %.3f s of one core for 300 s of 44.1 kHz stereo (target <= 1 s): %.2f of the target; %.1f BPM\n",
           cpu, cpu / 1.0, g.bpm);
}

void BM_WorkerStart(benchmark::State& state) {
    int frames = 0;
    const std::vector<int16_t>& pcm = five_minutes(&frames);
    if (pcm.empty()) {
        state.SkipWithError("build the built-in demo first (its music is the input)");
        return;
    }
    double start = 0.0, ready = 0.0;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        beat_worker_start(pcm.data(), frames, 2, 44100);
        start = wall_seconds() - t0;
        BeatGrid g;
        while (!beat_worker_poll(&g)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ready = wall_seconds() - t0;
    }
    state.counters["start_ms"] = start * 1000.0;
    printf("start    %.3f ms before the first frame can go on; the grid follows %.3f s later (ratio %.5f)\n",
           start * 1000.0, ready, start / ready);
}

}  // namespace

BENCHMARK(BM_Detect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerStart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

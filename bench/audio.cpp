// The audio thread's cost: time spent in the device callback per second of
// playback, as a fraction of one core. Target: below 0.5 percent.
//   mix:    the callback's work over 60 s of 44.1 kHz stereo in the device's
//           own period, timed on this thread's CPU clock.
//   device: wall time inside the real device callback while the dummy driver
//           plays 3 s; beside it the whole process's CPU time for the same
//           run (SDL's thread and this waiting loop included), for scale.
#include <benchmark/benchmark.h>

#include "bench_figure.h"
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_internal.h"

namespace {

const int RATE = 44100;
const int CHANNELS = 2;

double thread_cpu_seconds(void) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double process_cpu_seconds(void) {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

int16_t* noise_pcm(int frames) {
    auto* s = static_cast<int16_t*>(malloc(sizeof(int16_t) * frames * CHANNELS));
    uint32_t x = 12345;
    for (int i = 0; i < frames * CHANNELS; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<int16_t>(x >> 16);
    }
    return s;
}

void print_fraction(const char* what, double cpu, double played) {
    const double percent = played > 0 ? 100.0 * cpu / played : bench_figure::kNone;
    if (!bench_figure::check(what, percent)) return;
    printf("%-8s %.4f s of callback time for %.1f s of playback: %.4f%% of a core (target < 0.5%%) %s\n",
           what, cpu, played, percent, bench_figure::verdict(percent < 0.5));
}

void BM_MixCallback(benchmark::State& state) {
    const int frames = RATE * 60;
    if (!audio_install(noise_pcm(frames), frames, CHANNELS, RATE, false)) {
        state.SkipWithError("no audio device");
        return;
    }
    const int period = audio_device_period();
    std::vector<int16_t> out(static_cast<size_t>(period) * CHANNELS);
    double cpu = 0.0;
    for (auto _ : state) {
        audio_play();
        const double t0 = thread_cpu_seconds();
        while (audio_is_playing()) audio_mix(out.data(), period);
        cpu = thread_cpu_seconds() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    audio_shutdown();
    state.counters["core_percent"] = 100.0 * cpu / 60.0;
    print_fraction("mix", cpu, 60.0);
}

void BM_DevicePlayback(benchmark::State& state) {
    const int frames = RATE * 3;
    if (!audio_install(noise_pcm(frames), frames, CHANNELS, RATE, true)) {
        state.SkipWithError("no audio device");
        return;
    }
    double in_callback = 0.0, process = 0.0, played = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        const double cb0 = audio_callback_seconds();
        const auto w0 = std::chrono::steady_clock::now();
        audio_play();
        while (audio_is_playing()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        played = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        in_callback = audio_callback_seconds() - cb0;
        process = process_cpu_seconds() - c0;
    }
    audio_shutdown();
    state.counters["core_percent"] = 100.0 * in_callback / played;
    print_fraction("device", in_callback, played);
    printf("         whole process for scale: %.4f s CPU, %.4f%% of a core\n", process,
           100.0 * process / played);
}

}  // namespace

BENCHMARK(BM_MixCallback)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicePlayback)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    bench_figure::CheckedReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    return bench_figure::exit_status();
}

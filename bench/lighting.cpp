// Lighting preparation against straightforward scalar single-threaded
// versions of the same algorithms, measured in the same run:
//   0. the preparation of a 2048 x 1024 map against the former one (sampled
//      irradiance and single-level prefilter), target at most 1.5x;
//   1. the former environment preparation of a 1024 x 512 map (convolution source, SH,
//      irradiance faces with their enlargement, prefiltered cube), target 40x,
//      with the split of the fast run, the kernel in use, and the same
//      preparation on one worker against two (scaling, no target);
//   2. the 1024 x 512 -> 4096 x 2048 enlargement, target 10x;
//   3. decoding 64 textures with the pool against one worker, target 1.8x.
// The reference irradiance and prefilter run a spread of rows of one face and
// are scaled to the whole cube (every texel costs the same number of samples).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench_figure.h"
#include "demowriter/demo_writer.h"
#include "scene_env/env_prepare.h"
#include "scene_env/env_reference.h"
#include "scene_math/env_resample.h"
#include "scene_texture/decode_pool.h"
#include "scene_texture/texture_decode.h"

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process (all threads): the work done, whatever
// share of the machine the other programs leave us.
double cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<float> env_map(int w, int h) {
    std::vector<float> m(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            float* v = &m[(static_cast<size_t>(r) * w + c) * 3];
            const float u = (c + 0.5f) / w, t = (r + 0.5f) / h;
            v[0] = 0.3f + 2.0f * u * (1 - t) + ((c / 7 + r / 5) % 11 == 0 ? 30.0f : 0.0f);
            v[1] = 0.2f + t + 0.3f * std::sin(12.0f * u);
            v[2] = 1.5f * (1 - t) * (1 - t);
        }
    }
    return m;
}

void report(const char* what, double ref_s, double fast_s, double target) {
    const double ratio = ref_s / fast_s;
    if (!bench_figure::check(what, ratio)) return;
    printf("  %-34s reference %8.3f s  fast %8.3f s  ratio %6.1fx (target >= %.1fx) %s\n", what, ref_s, fast_s,
           ratio, target, bench_figure::verdict(ratio >= target, "UNDER"));
}

// Reference time for one job kind: rows 0, stride, 2 stride ... of face 0,
// scaled to six whole faces.
double reference_cube_seconds(const EnvSource* src, int kind, int size, float roughness, int stride) {
    std::vector<float> out(static_cast<size_t>(size) * size * 3);
    EnvJob job{kind, 0, 0, size, roughness, src, out.data(), 0, 0};
    int rows = 0;
    const double t0 = now_s();
    for (int r = 0; r < size; r += stride, ++rows) env_reference::job_run(&job, r, 1);
    return (now_s() - t0) * 6.0 * size / rows;
}

// The former convolutions with the fast kernels: 512 cosine samples on
// 256-texel faces enlarged to 512, 64 GGX samples per prefiltered texel at
// roughness m / 7 (the former clamp to 10 cost nothing measurable).
double former_convolutions(const EnvSource* src, float** irr_out = nullptr) {
    const int n = 256;
    const size_t face = static_cast<size_t>(n) * n * 3;
    float* irr = static_cast<float*>(malloc(6 * face * sizeof(float)));
    float* pre = static_cast<float*>(malloc(env_prefilter_offset(ENV_PREFILTER_LEVELS, 0) * sizeof(float)));
    const double t0 = now_s();
    std::vector<EnvJob> jobs;
    for (int f = 0; f < 6; ++f) {
        for (int r = 0; r < n; r += 16) jobs.push_back(EnvJob{ENV_JOB_IRRADIANCE_SAMPLED, 0, f, n, 0.0f, src, irr + f * face, r, 16});
    }
    env_pool_run(jobs.data(), static_cast<int>(jobs.size()));
    float* big = env_irradiance_enlarge(irr, n);
    jobs.clear();
    for (int m = 0; m < ENV_PREFILTER_LEVELS; ++m) {
        const int size = ENV_PREFILTER_BASE >> m;
        for (int f = 0; f < 6; ++f) {
            jobs.push_back(EnvJob{ENV_JOB_PREFILTER_SAMPLED, m, f, size, m / 7.0f, src, pre + env_prefilter_offset(m, f), 0, 0});
        }
    }
    env_pool_run(jobs.data(), static_cast<int>(jobs.size()));
    const double s = now_s() - t0;
    free(big);
    free(pre);
    if (irr_out) {
        *irr_out = irr;
    } else {
        free(irr);
    }
    return s;
}

// The former preparation without GL: source, SH, the former convolutions.
double former_prepare_seconds(const std::vector<float>& map, int w, int h) {
    const double t0 = now_s();
    EnvSource src;
    if (!env_source_build(map.data(), w, h, &src)) return 0.0;
    float sh[27];
    env_sh_project(&src, sh);
    const double before = now_s() - t0;
    const double conv = former_convolutions(&src);
    env_source_free(&src);
    return before + conv;
}

// One whole preparation without GL, as the player makes it.
double prepare_seconds(const std::vector<float>& map, int w, int h) {
    const double t0 = now_s();
    EnvSource src;
    if (!env_source_build(map.data(), w, h, &src)) return 0.0;
    float sh[27];
    env_sh_project(&src, sh);
    float* irr = env_irradiance_faces(&src);
    float* big = env_irradiance_enlarge(irr, ENV_IRR_COMPUTE_SIZE);
    float* pre = env_prefilter_faces(&src);
    const double s = now_s() - t0;
    free(irr);
    free(big);
    free(pre);
    env_source_free(&src);
    return s;
}

}  // namespace

int main() {
    printf("lighting preparation (%d worker threads)\n", demo_worker_count());
    // 0. Now against the former preparation, 2048 x 1024, best of three each.
    {
        const std::vector<float> big_map = env_map(2048, 1024);
        double now = 1e9, former = 1e9;
        for (int i = 0; i < 3; ++i) {
            now = std::fmin(now, prepare_seconds(big_map, 2048, 1024));
            former = std::fmin(former, former_prepare_seconds(big_map, 2048, 1024));
        }
        const double ratio = now / former;
        printf("  %-34s former %8.3f s  now %8.3f s  ratio %6.2fx (target <= 1.5x) %s\n", "env preparation 2048x1024",
               former, now, ratio, ratio <= 1.5 ? "ok" : "OVER");
    }
    const int w = 1024, h = 512;
    const std::vector<float> map = env_map(w, h);

    // 1. Environment preparation without GL.
    double fast = 0.0, fast_cpu = 0.0;
    {
        double t[6];
        const double c0 = cpu_s();
        t[0] = now_s();
        EnvSource src;
        if (!env_source_build(map.data(), w, h, &src)) return 1;
        t[1] = now_s();
        float sh[27];
        env_sh_project(&src, sh);
        t[2] = now_s();
        // The former convolutions: the kernels the scalar reference writes out.
        float* irr = nullptr;
        const double conv = former_convolutions(&src, &irr);
        t[3] = t[2] + conv;
        float* big = nullptr;
        t[4] = t[3];
        float* pre = nullptr;
        t[5] = t[4];
        fast = t[5] - t[0];
        fast_cpu = cpu_s() - c0;
        printf("  split (%s kernel): source %.3f s, SH %.3f s, former convolutions %.3f s\n",
               env_convolve_path() == ENV_PATH_AVX2 ? "AVX2/FMA" : "baseline", t[1] - t[0], t[2] - t[1],
               t[3] - t[2]);
        free(irr);
        free(big);
        free(pre);
        env_source_free(&src);
    }
    double ref = 0.0, ref_cpu = 0.0;
    {
        const double c0 = cpu_s();
        const double t0 = now_s();
        EnvSource src;
        if (!env_source_build(map.data(), w, h, &src)) return 1;
        float sh[27];
        env_reference::sh_project(src.rgb, src.width, src.height, sh);
        std::vector<float> faces(6 * 256 * 256 * 3);
        std::vector<float> big(faces.size() * 4);
        std::vector<float> tmp(static_cast<size_t>(256) * 512 * 3);
        for (int f = 0; f < 6; ++f) {
            env_lanczos3_resample(faces.data() + f * faces.size() / 6, 256, 256, big.data() + f * big.size() / 6, 512,
                                  512, tmp.data());
        }
        ref = now_s() - t0;
        ref += reference_cube_seconds(&src, ENV_JOB_IRRADIANCE_SAMPLED, 256, 0.0f, 16);
        for (int m = 0; m < ENV_PREFILTER_LEVELS; ++m) {
            ref += reference_cube_seconds(&src, ENV_JOB_PREFILTER_SAMPLED, ENV_PREFILTER_BASE >> m, m / 7.0f, m < 3 ? 4 : 1);
        }
        // The cube references ran a spread of rows: scale their processor
        // time like their wall time.
        ref_cpu = (cpu_s() - c0) * (ref / (now_s() - t0));
        env_source_free(&src);
    }
    report("former env preparation 1024x512", ref, fast, 40.0);
    printf("  %-34s reference %8.3f s  fast %8.3f s  ratio %6.1fx (work per processor, no target)\n",
           "env preparation, processor time", ref_cpu, fast_cpu, ref_cpu / fast_cpu);
    {
        // The same preparation on one worker and on two, back to back.
        double secs[2];
        for (int workers = 1; workers <= 2; ++workers) {
            env_pool_set_max_workers(workers);
            secs[workers - 1] = prepare_seconds(map, w, h);
        }
        env_pool_set_max_workers(0);
        printf("  %-34s 1 worker %8.3f s  2 workers %8.3f s  scaling %5.2fx\n", "env preparation, workers", secs[0],
               secs[1], secs[0] / secs[1]);
    }

    // 2. Enlargement.
    {
        std::vector<float> out(static_cast<size_t>(ENV_TARGET_WIDTH) * ENV_TARGET_HEIGHT * 3);
        std::vector<float> work(env_enlarge_tmp_floats(w, h));
        double t0 = now_s();
        env_enlarge_equirect(map.data(), w, h, out.data(), work.data());
        const double f = now_s() - t0;
        t0 = now_s();
        env_reference::enlarge_equirect(map.data(), w, h, out.data());
        report("enlarge 1024x512 -> 4096x2048", now_s() - t0, f, 10.0);
    }

    // 3. Texture decoding: 64 images, the pool against one worker.
    {
        const int n = 64, side = 256;
        std::vector<std::vector<uint8_t>> blobs(n);
        std::vector<uint8_t> px(static_cast<size_t>(side) * side * 4);
        for (int i = 0; i < n; ++i) {
            for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>((k * 2654435761u + i * 97u) >> 13);
            if (!dw_avif_encode_rgba8(px.data(), side, side, &blobs[i])) return 1;
        }
        double t0 = now_s();
        for (int i = 0; i < n; ++i) {
            int32_t dw, dh;
            free(scene_texture_decode_bytes(blobs[i].data(), static_cast<uint32_t>(blobs[i].size()), nullptr, 0, &dw,
                                            &dh));
        }
        const double one = now_s() - t0;
        std::vector<TexDecodeJob> jobs(n);
        for (int i = 0; i < n; ++i) {
            jobs[i] = TexDecodeJob{};
            jobs[i].image = blobs[i].data();
            jobs[i].image_size = static_cast<uint32_t>(blobs[i].size());
        }
        t0 = now_s();
        decode_pool_run(jobs.data(), n);
        const double pool = now_s() - t0;
        for (TexDecodeJob& j : jobs) free(j.pixels);
        report("decode 64 textures (pool vs one)", one, pool, 1.8);
    }
    return bench_figure::exit_status();
}

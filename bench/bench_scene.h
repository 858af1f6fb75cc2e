// Shared fixture of the per-mesh benchmarks: one scene whose draws take their
// transform tracks round-robin from a few distinct tracks (far more keys than
// the caches hold, without a quarter gigabyte of identical keys), every other
// draw with a visibility bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "base/demo.h"

struct BenchScene {
    Demo* demo = nullptr;
    std::vector<MatrixKey> keys;  // tracks x keys_per_track
    std::vector<uint8_t> bits;    // one shared visibility bitmap
};

// Frames run 0 .. 3 x keys_per_track with a key every third frame.
inline void bench_scene_build(BenchScene* b, int meshes, int tracks, int keys_per_track,
                              uint8_t bitmap_byte) {
    b->demo = demo_alloc();
    b->demo->scene_count = 1;
    Scene& s = b->demo->scenes[0];
    s.frame_start = 0;
    s.frame_end = 3 * keys_per_track;
    s.mesh_count = meshes;
    b->keys.resize(size_t(tracks) * keys_per_track);
    for (int t = 0; t < tracks; ++t) {
        for (int k = 0; k < keys_per_track; ++k) {
            MatrixKey& mk = b->keys[size_t(t) * keys_per_track + k];
            mk.frame = 3 * k;
            for (int i = 0; i < 16; ++i) mk.m[i] = (i % 5 == 0) ? 1.0f : 0.01f * float((t + k + i) % 7);
            mk.m[12] = float(k % 50) - 25.0f;
        }
    }
    const int nbits = s.frame_end - s.frame_start + 1;
    b->bits.assign(size_t(nbits + 7) / 8, bitmap_byte);
    for (int i = 0; i < meshes; ++i) {
        SceneMesh& m = s.meshes[i];
        m.keys = &b->keys[size_t(i % tracks) * keys_per_track];
        m.key_count = keys_per_track;
        if (i % 2 == 0) {
            m.vis_bits = b->bits.data();
            m.vis_first = s.frame_start;
            m.vis_bit_count = nbits;
        }
    }
}

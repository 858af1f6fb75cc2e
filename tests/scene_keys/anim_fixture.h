// In-memory demos for the animation tests: a zero-filled Demo bound to the
// host API, with heap tracks owned by the fixture and freed with it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/track_read.h"

namespace anim_test {

// Column-major: the element at row r and column c is m[4 * c + r], which puts a translation in
// m[12], m[13] and m[14].
struct Mat {
    float m[16];
};

inline Mat identity() {
    Mat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

inline Mat translation(float x, float y, float z) {
    Mat r = identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

inline Mat scaling(float x, float y, float z) {
    Mat r = identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// Column-major product a x b, written out independently of the code under test.
inline Mat mul(const Mat& a, const Mat& b) {
    // With column vectors b acts first, so the order matters: translation(1, 0, 0) times
    // scaling(2, 3, 4) leaves m[12] at 1, while the reverse product gives 2.
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a.m[4 * k + row]) * b.m[4 * c + k];
            r.m[4 * c + row] = float(s);
        }
    return r;
}

// A matrix whose elements are all distinct: base + step * index.
inline Mat ramp(float base, float step) {
    Mat r{};
    for (int i = 0; i < 16; ++i) r.m[i] = base + step * float(i);
    return r;
}

class DemoFixture {
public:
    DemoFixture() : demo_(demo_alloc()) { nivra_api_set_demo(demo_); }
    // The host API is unbound before the Demo is freed, so it is not left holding a dangling
    // pointer. The tracks go last, when owned_ is destroyed after this body.
    ~DemoFixture() {
        nivra_api_set_demo(nullptr);
        demo_free(demo_);
    }
    // A copy would free the same Demo a second time.
    DemoFixture(const DemoFixture&) = delete;
    DemoFixture& operator=(const DemoFixture&) = delete;

    Demo* demo() { return demo_; }

    // Scenes are numbered from 0 in the order they are added, and tests pass that number as the
    // scene index. The caller must stay within the array's capacity.
    Scene& add_scene(int frame_start = 1, int frame_end = 100) {
        Scene& s = demo_->scenes[demo_->scene_count++];
        s.frame_start = frame_start;
        s.frame_end = frame_end;
        s.fov = 0.8f;
        s.near = 0.1f;
        s.far = 100.0f;
        return s;
    }

    SceneMesh& add_mesh(Scene& scene) {
        SceneMesh& m = scene.meshes[scene.mesh_count++];
        m.tex = m.normal_tex = m.metallic_tex = m.roughness_tex = -1;
        m.triplanar_bbox_max[0] = m.triplanar_bbox_max[1] = m.triplanar_bbox_max[2] = 1.0f;
        return m;
    }

    template <class T>
    T* alloc(size_t n) {
        // This is zero-filled raw memory with no constructor run, so T must be a plain struct. A
        // request for 0 elements still allocates one.
        T* p = static_cast<T*>(calloc(n ? n : 1, sizeof(T)));
        owned_.emplace_back(p, free);
        return p;
    }

    template <class T>
    T* copy(const std::vector<T>& v) {
        T* p = alloc<T>(v.size());
        // An empty vector's data() may be null, which memcpy must not be given.
        if (!v.empty()) memcpy(p, v.data(), v.size() * sizeof(T));
        return p;
    }

    void set_keys(SceneMesh& m, const std::vector<MatrixKey>& keys) {
        m.keys = copy(keys);
        m.key_count = int(keys.size());
    }

    void set_colors(SceneMesh& m, const std::vector<ColorKey>& keys) {
        m.color_keys = copy(keys);
        m.color_key_count = int(keys.size());
    }

    CameraDriver* driver(float lx, float ly, float lz) {
        CameraDriver* d = alloc<CameraDriver>(1);
        d->location[0] = lx;
        d->location[1] = ly;
        d->location[2] = lz;
        // Zero fill would leave a scale of 0 and collapse the transform.
        d->scale[0] = d->scale[1] = d->scale[2] = 1.0f;
        return d;
    }

    static void add_channel(CameraDriver* d, int target, const char* expr) {
        DriverChannel& ch = d->channels[d->channel_count++];
        ch.target = target;
        // strncpy writes no terminator when the text fills the limit, so the channel must already
        // be zeroed for its last byte to end the string.
        strncpy(ch.expr, expr, DRIVER_EXPR_LEN - 1);
    }

    Light& add_light(Scene& scene, const std::vector<LightKey>& keys, float radius) {
        Light& l = scene.lights[scene.light_count++];
        l.keys = keys.empty() ? nullptr : copy(keys);
        l.key_count = int(keys.size());
        l.radius = radius;
        return l;
    }

    void add_scalar(ScalarTrack*& tracks, int32_t& count, const char* name,
                    const std::vector<ScalarKey>& keys) {
        // Grow by copying into a fresh fixture-owned array; tests add a handful.
        ScalarTrack* grown = alloc<ScalarTrack>(size_t(count) + 1);
        // The copy is shallow: key pointers are carried over, and the old array stays in owned_
        // until the fixture dies. With a count of 0 tracks may still be null, so there is nothing
        // to copy.
        if (count) memcpy(grown, tracks, size_t(count) * sizeof(ScalarTrack));
        ScalarTrack& t = grown[count];
        const size_t len = strnlen(name, SCALAR_NAME_LEN - 1);
        memcpy(t.name, name, len);
        t.name[len] = '\0';
        t.keys = keys.empty() ? nullptr : copy(keys);
        t.key_count = int(keys.size());
        tracks = grown;
        ++count;
    }

    // The load-time bitmap, built by the reader's own builder as at load.
    void set_vis(SceneMesh& m, const Scene& scene, const std::vector<VisRange>& ranges) {
        m.vis = copy(ranges);
        m.vis_count = int(ranges.size());
        // The builder is given the scene's frame range as it stands now, so frame_start and
        // frame_end must be set before this call.
        mesh_build_vis_bits(&m, scene.frame_start, scene.frame_end);
        // The builder's allocation joins owned_ and is freed with the tracks.
        if (m.vis_bits) owned_.emplace_back(m.vis_bits, free);
    }

private:
    Demo* demo_;
    std::vector<std::unique_ptr<void, void (*)(void*)>> owned_;
};

inline MatrixKey mkey(int frame, const Mat& m) {
    MatrixKey k{};
    k.frame = frame;
    memcpy(k.m, m.m, sizeof k.m);
    return k;
}

}  // namespace anim_test

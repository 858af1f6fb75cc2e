// Camera and mesh evaluation on top of the key tracks and drivers.
#include "scene_keys/scene_eval.h"

#include <cmath>
#include <cstring>

#include "mathutil/mathutil.h"
#include "scene_keys/driver.h"

namespace {

// The transform before the offset matrix.
inline void mesh_animated(const Scene* scene, const SceneMesh* mesh, float frame, float out[16]) {
    // Following the camera wins over a driver, and a driver wins over keys. Going through
    // scene_cam_matrix lets a following mesh pick up the camera's own driver as well.
    if (mesh->follows_camera) {
        scene_cam_matrix(scene, frame, out);
    } else if (mesh->driver != nullptr) {
        driver_evaluate(mesh->driver, frame, out);
    } else {
        interpolate_keys(mesh->keys, mesh->keys ? mesh->key_count : 0, frame, out);
    }
}

// The first track with a matching name wins. The default is for a missing track only: a track that
// exists but has no keys goes to interpolate_scalar_keys with a count of 0.
float scalar_lookup(const ScalarTrack* tracks, int count, const char* name, float default_val,
                    float frame) {
    if (tracks == nullptr || name == nullptr) return default_val;
    for (int i = 0; i < count; ++i) {
        const ScalarTrack& tr = tracks[i];
        // Names fill at most their 32 bytes; compare exactly that many and
        // require the query to end where the stored name does.
        size_t len = strnlen(tr.name, SCALAR_NAME_LEN);
        // The order of the two tests matters. Once the first len bytes match, none of them is a
        // NUL, so name[len] is still within the query string. A stored "fog" rejects the query
        // "fogs" because name[3] is 's'.
        if (strncmp(tr.name, name, len) == 0 && name[len] == '\0') {
            return interpolate_scalar_keys(tr.keys, tr.keys ? tr.key_count : 0, frame);
        }
    }
    return default_val;
}

// Same matching as scalar_lookup, but hands back the track itself for callers that need all its
// keys and not a value at one frame. The pointer refers into the given array.
const ScalarTrack* scalar_find(const ScalarTrack* tracks, int count, const char* name) {
    if (tracks == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        size_t len = strnlen(tracks[i].name, SCALAR_NAME_LEN);
        if (strncmp(tracks[i].name, name, len) == 0 && name[len] == '\0') return &tracks[i];
    }
    return nullptr;
}

}  // namespace

// A camera driver replaces the camera keys entirely. The key count is capped at SCENE_MAX_CAM_KEYS
// before interpolation.
void scene_cam_matrix(const Scene* scene, float frame, float out[16]) {
    if (scene->cam_driver != nullptr) {
        driver_evaluate(scene->cam_driver, frame, out);
        return;
    }
    int n = scene->cam_key_count;
    if (n > SCENE_MAX_CAM_KEYS) n = SCENE_MAX_CAM_KEYS;
    interpolate_keys(scene->cam_keys, n, frame, out);
}

// Expects keys in ascending frame order. The first and last values are held outside the keyed
// range, and scene->fov serves when there are no keys.
float scene_cam_fov_at(const Scene* scene, float frame) {
    int n = scene->fov_key_count;
    if (n > SCENE_MAX_FOV_KEYS) n = SCENE_MAX_FOV_KEYS;
    if (n <= 0) return scene->fov;
    const ScalarKey* k = scene->fov_keys;
    if (n == 1 || frame <= static_cast<float>(k[0].frame)) return k[0].value;
    if (frame >= static_cast<float>(k[n - 1].frame)) return k[n - 1].value;
    // A plain scan: the FOV track is short and read once or twice per frame.
    for (int i = 0; i + 1 < n; ++i) {
        float f0 = static_cast<float>(k[i].frame);
        float f1 = static_cast<float>(k[i + 1].frame);
        // The half-open test skips two keys on the same frame, so the division below never sees a
        // span of zero.
        if (f0 <= frame && frame < f1) {
            // Subtracts as 64-bit integers, which avoids both 32-bit overflow and the rounding of
            // large frame numbers to float.
            float span = static_cast<float>(static_cast<int64_t>(k[i + 1].frame) - k[i].frame);
            float t = (frame - f0) / span;
            // With keys 40 at frame 10 and 60 at frame 20, frame 15 gives t = 0.5 and a result of
            // 50.
            return k[i].value * (1.0f - t) + k[i + 1].value * t;
        }
    }
    // A NaN frame ends up here when there are two or more keys, because it fails every comparison
    // above.
    return scene->fov;
}

void mesh_compute_model(const Scene* scene, const SceneMesh* mesh, float frame, float out[16]) {
    if (!mesh->has_offset_matrix) {
        mesh_animated(scene, mesh, frame, out);
        return;
    }
    // The animated matrix goes to a local array so that mat4_mul doesn't read and write the same
    // storage.
    float a[16];
    mesh_animated(scene, mesh, frame, a);
    mat4_mul(out, a, mesh->offset_matrix);
}

// Gives only where the model's origin lands, without building the full product. In these
// column-major matrices the translation sits in elements 12 to 14.
void mesh_world_position(const Scene* scene, const SceneMesh* mesh, float frame, float out[3]) {
    float a[16];
    mesh_animated(scene, mesh, frame, a);
    if (mesh->has_offset_matrix) {
        mat4_mul_translation(out, a, mesh->offset_matrix);
    } else {
        out[0] = a[12];
        out[1] = a[13];
        out[2] = a[14];
    }
}

// Limits the frame before the cast, since converting a float that doesn't fit the integer type is
// undefined. NaN is tested first because it would pass both limit checks and reach the cast.
int64_t mesh_vis_frame(float frame) {
    const float limit = 1099511627776.0f;  // 2^40
    if (!(frame == frame)) return -static_cast<int64_t>(1) << 40;
    if (frame >= limit) return static_cast<int64_t>(1) << 40;
    if (frame <= -limit) return -(static_cast<int64_t>(1) << 40);
    return static_cast<int64_t>(frame);  // truncates toward zero: -0.5 reads as 0
}

// A mesh without a bitmap is always visible; one with a bitmap is hidden on frames outside it.
bool mesh_visible_at_vis_frame(const SceneMesh* mesh, int64_t vis_frame) {
    if (mesh->vis_bits == nullptr) return true;
    int64_t d = vis_frame - mesh->vis_first;
    if (d < 0 || d >= mesh->vis_bit_count) return false;
    // Bits are stored lowest first. With vis_first 10, frame 21 gives d = 11, which is bit 3 of
    // byte 1.
    return (mesh->vis_bits[d >> 3] >> (d & 7)) & 1u;
}

bool mesh_visible_at_frame(const SceneMesh* mesh, float frame) {
    // Most draws have no bitmap: answer before converting the frame.
    if (mesh->vis_bits == nullptr) return true;
    return mesh_visible_at_vis_frame(mesh, mesh_vis_frame(frame));
}

int scene_visible_count(const Scene* scene, float frame) {
    // The conversion is the same for all meshes, so it is done once outside the loop. The count
    // reflects visibility bitmaps only, not the frustum.
    int64_t f = mesh_vis_frame(frame);
    int n = scene->mesh_count;
    if (n > SCENE_MAX_MESHES) n = SCENE_MAX_MESHES;
    int visible = 0;
    for (int i = 0; i < n; ++i) visible += mesh_visible_at_vis_frame(&scene->meshes[i], f) ? 1 : 0;
    return visible;
}

namespace {

// The sphere test proper, on a model matrix already evaluated.
bool sphere_outside(const SceneMesh* mesh, const float m[16], const float planes24[24]) {
    const float* c = mesh->center;
    float wc[3];
    for (int r = 0; r < 3; ++r) wc[r] = m[r] * c[0] + m[4 + r] * c[1] + m[8 + r] * c[2] + m[12 + r];
    // Takes the squared length of the longest matrix column as the scale, leaving a single square
    // root for the end. Scales of 1, 2 and 3 give s2 = 9, so the radius is tripled.
    float s2 = 0.0f;
    for (int col = 0; col < 3; ++col) {
        const float* v = m + 4 * col;
        float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (l2 > s2) s2 = l2;
    }
    float radius = mesh->radius * std::sqrt(s2);
    for (int p = 0; p < 6; ++p) {
        const float* pl = planes24 + 4 * p;
        float dist = pl[0] * wc[0] + pl[1] * wc[1] + pl[2] * wc[2] + pl[3];
        // Plane normals must point into the frustum and have unit length, or dist can't be
        // compared with the radius. One plane with the sphere wholly behind it is enough to
        // reject; a sphere just touching from outside is kept. A sphere near a corner may pass all
        // six tests and still be out of view.
        if (dist < -radius) return true;
    }
    return false;
}

}  // namespace

bool mesh_frustum_cull(const Scene* scene, const SceneMesh* mesh, float frame,
                       const float planes24[24]) {
    // Written as a negated comparison so that a NaN radius, like zero or a negative one, means the
    // mesh is never culled.
    if (!(mesh->radius > 0.0f)) return false;
    float m[16];
    mesh_compute_model(scene, mesh, frame, m);
    return sphere_outside(mesh, m, planes24);
}

// Returns true when the mesh is culled. The model matrix is written to out either way, and null
// planes skip the test but not the matrix.
bool mesh_frustum_cull_model(const Scene* scene, const SceneMesh* mesh, float frame,
                             const float planes24[24], float out[16]) {
    mesh_compute_model(scene, mesh, frame, out);
    return planes24 != nullptr && mesh->radius > 0.0f && sphere_outside(mesh, out, planes24);
}

namespace {

// mesh_compute_model for a keyed draw that neither follows the camera nor has
// a driver, searching its keys from segment `hint`; returns the segment.
inline int keyed_model_near(const SceneMesh* mesh, float frame, int hint, float out[16]) {
    const int n = mesh->keys ? mesh->key_count : 0;
    if (!mesh->has_offset_matrix) return interpolate_keys_near(mesh->keys, n, frame, hint, out);
    float a[16];
    const int seg = interpolate_keys_near(mesh->keys, n, frame, hint, a);
    mat4_mul(out, a, mesh->offset_matrix);
    return seg;
}

}  // namespace

// The return value is meant as the next call's hint. It stays unchanged when no key search takes
// place or the search reports a negative segment.
int mesh_compute_model_near(const Scene* scene, const SceneMesh* mesh, float frame, int hint, float out[16]) {
    if (mesh->follows_camera || mesh->driver != nullptr) {
        mesh_compute_model(scene, mesh, frame, out);
        return hint;
    }
    const int seg = keyed_model_near(mesh, frame, hint, out);
    return seg >= 0 ? seg : hint;
}

// Fills rec in stages: the model matrix, then colour and the previous pose. A true return means
// culled, with only the matrix written, so the rest of rec must not be used.
bool mesh_cull_instance(const Scene* scene, const SceneMesh* mesh, float frame, float prev_frame,
                        const float planes24[24], float rec[INSTANCE_STRIDE_FLOATS], int* seg_hint) {
    const bool keyed = !mesh->follows_camera && mesh->driver == nullptr;
    int seg = -1;
    if (keyed) {
        seg = keyed_model_near(mesh, frame, seg_hint ? *seg_hint : -1, rec);
        // Stored before the cull test, so the hint keeps following the animation while the mesh is
        // out of view.
        if (seg_hint && seg >= 0) *seg_hint = seg;
    } else {
        mesh_compute_model(scene, mesh, frame, rec);
    }
    if (planes24 != nullptr && mesh->radius > 0.0f && sphere_outside(mesh, rec, planes24)) {
        return true;
    }
    interpolate_color_keys(mesh->color_keys, mesh->color_keys ? mesh->color_key_count : 0, frame,
                           rec + INSTANCE_COLOR);
    float prev[16];
    if (keyed) {
        // Starts from the segment just found for the current frame, as the previous frame is
        // usually in or near it. The segment returned is dropped, leaving the hint on the current
        // frame.
        keyed_model_near(mesh, prev_frame, seg, prev);
    } else {
        mesh_compute_model(scene, mesh, prev_frame, prev);
    }
    for (int r = 0; r < 3; ++r) {
        // Transposes column-major to rows and drops the fourth row. Row r takes elements r, 4 + r,
        // 8 + r and 12 + r, so each row ends with its translation component.
        for (int c = 0; c < 4; ++c) rec[INSTANCE_PREV_ROWS + 4 * r + c] = prev[4 * c + r];
    }
    return false;
}

// Variant of mesh_cull_instance for a caller that already has the model matrix. That matrix must
// belong to this mesh at this frame, because the colour is evaluated at frame and nothing checks
// that they agree.
bool mesh_cull_instance_model(const Scene* scene, const SceneMesh* mesh, const float model[16], float frame,
                              float prev_frame, const float planes24[24], float rec[INSTANCE_STRIDE_FLOATS],
                              int* seg_hint) {
    memcpy(rec, model, 16 * sizeof(float));
    if (planes24 != nullptr && mesh->radius > 0.0f && sphere_outside(mesh, rec, planes24)) {
        return true;
    }
    interpolate_color_keys(mesh->color_keys, mesh->color_keys ? mesh->color_key_count : 0, frame,
                           rec + INSTANCE_COLOR);
    float prev[16];
    if (!mesh->follows_camera && mesh->driver == nullptr) {
        // No search for the current frame happens here, so the hint is read and updated by the
        // previous frame's search, and only for instances that pass the cull.
        const int seg = keyed_model_near(mesh, prev_frame, seg_hint ? *seg_hint : -1, prev);
        if (seg_hint && seg >= 0) *seg_hint = seg;
    } else {
        mesh_compute_model(scene, mesh, prev_frame, prev);
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) rec[INSTANCE_PREV_ROWS + 4 * r + c] = prev[4 * c + r];
    }
    return false;
}

namespace {

// A hint only: compilers without the builtin lose nothing but speed.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace

void mesh_prefetch_instance(const SceneMesh* mesh, int seg) {
    prefetch(mesh->geom_keys);
    if (mesh->keys == nullptr || mesh->key_count < 2) return;
    // Interpolation needs the key at seg and the one after it, so the last usable segment is
    // key_count - 2. With 5 keys, 7 becomes 3 and covers keys 3 and 4; a negative segment, meaning
    // unknown, becomes 0.
    if (seg > mesh->key_count - 2) seg = mesh->key_count - 2;
    if (seg < 0) seg = 0;
    const char* k = reinterpret_cast<const char*>(mesh->keys + seg);
    prefetch(k);
    prefetch(k + 64);
    // The last byte of the second key, so the cache line holding the end of the pair is requested
    // too, wherever the pair starts.
    prefetch(k + 2 * sizeof(MatrixKey) - 1);
}

float mesh_scalar_eval(const SceneMesh* mesh, const char* name, float default_val, float frame) {
    if (mesh == nullptr) return default_val;
    return scalar_lookup(mesh->scalars, mesh->scalar_count, name, default_val, frame);
}

float scene_scalar_eval(const Scene* scene, const char* name, float default_val, float frame) {
    if (scene == nullptr) return default_val;
    return scalar_lookup(scene->scalars, scene->scalar_count, name, default_val, frame);
}

// Looks at the stored key values over the whole track, not at an interpolated frame. The
// comparison is strict, so a key equal to the threshold doesn't count, and a missing track or one
// without keys gives false.
bool scene_scalar_any_above(const Scene* scene, const char* name, float threshold) {
    if (scene == nullptr) return false;
    const ScalarTrack* t = scalar_find(scene->scalars, scene->scalar_count, name);
    if (t == nullptr || t->keys == nullptr) return false;
    for (int i = 0; i < t->key_count; ++i)
        if (t->keys[i].value > threshold) return true;
    return false;
}

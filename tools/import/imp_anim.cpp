// Animation channels and their interpolation.
#include "imp_anim.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "imp.h"
#include "imp_math.h"

namespace {

// The first primitive stands for the whole mesh, as glTF wants the same number of targets in each.
// The node index must already be checked, as read_channel does. A result of 0 makes read_sampler
// refuse the weights channel.
int morph_targets_of(const tinygltf::Model& m, int node) {
    int mesh = m.nodes[size_t(node)].mesh;
    if (mesh < 0 || size_t(mesh) >= m.meshes.size() || m.meshes[size_t(mesh)].primitives.empty()) return 0;
    return int(m.meshes[size_t(mesh)].primitives[0].targets.size());
}

// Key times and values of sampler `c.sampler` into `out` (whose path and
// comps are set). False with a message when they do not fit together.
bool read_sampler(const tinygltf::Model& m, const tinygltf::Animation& a, int sampler, const std::string& what,
                  ImpChannel* out) {
    if (sampler < 0 || size_t(sampler) >= a.samplers.size()) {
        imp_error("%s: channel uses sampler %d, which does not exist", what.c_str(), sampler);
        return false;
    }
    const tinygltf::AnimationSampler& s = a.samplers[size_t(sampler)];
    // An interpolation name other than these two, an empty one included, is taken as linear.
    out->interp = s.interpolation == "STEP" ? IMP_STEP : s.interpolation == "CUBICSPLINE" ? IMP_CUBIC : IMP_LINEAR;
    if (!imp_read_floats(m, s.input, 1, &out->times, what + " sampler input")) return false;
    int64_t outputs = imp_accessor_count(m, s.output);
    // A cubic key holds three sets of values. Weights and field of view are stored as single
    // scalars, so the accessor counts every number: 10 keys of 4 weights need 40 elements, or 120
    // when cubic. A linear rotation with 10 keys needs 10 elements of 4 floats.
    size_t per_key = size_t(out->comps) * (out->interp == IMP_CUBIC ? 3 : 1);
    bool scalar_out = out->path == IMP_PATH_W || out->path == IMP_PATH_FOV;
    if (out->comps == 0 || outputs < 0 ||
        size_t(outputs) * (scalar_out ? 1 : size_t(out->comps)) != out->times.size() * per_key) {
        imp_error("%s: sampler output does not match its %zu key times", what.c_str(), out->times.size());
        return false;
    }
    int comps = scalar_out ? 1 : out->comps;
    if (!imp_read_floats(m, s.output, comps, &out->values, what + " sampler output")) return false;
    // The binary search in imp_sample_channel and the first and last times used by add_channel
    // rely on this order. Equal times pass; the negated test also refuses a NaN.
    for (size_t i = 1; i < out->times.size(); ++i)
        if (!(out->times[i] >= out->times[i - 1])) {
            imp_error("%s: key times are not ascending", what.c_str());
            return false;
        }
    return true;
}

// Returning true with comps 0 means "skip this channel", and add_channel drops it. Only false ends
// the import of the animation.
bool read_channel(const tinygltf::Model& m, const tinygltf::Animation& a, const tinygltf::AnimationChannel& c,
                  const std::string& what, ImpChannel* out) {
    // Pointer channels come from the JSON text (read_pointer_channel).
    if (c.target_path == "pointer") {
        out->comps = 0;
        return true;
    }
    if (c.target_node < 0 || size_t(c.target_node) >= m.nodes.size()) {
        imp_error("%s: channel targets node %d, which does not exist", what.c_str(), c.target_node);
        return false;
    }
    if (c.sampler < 0 || size_t(c.sampler) >= a.samplers.size()) {
        imp_error("%s: channel uses sampler %d, which does not exist", what.c_str(), c.sampler);
        return false;
    }
    out->node = c.target_node;
    if (c.target_path == "translation") {
        out->path = IMP_PATH_T, out->comps = 3;
    } else if (c.target_path == "rotation") {
        out->path = IMP_PATH_R, out->comps = 4;
    } else if (c.target_path == "scale") {
        out->path = IMP_PATH_S, out->comps = 3;
    } else if (c.target_path == "weights") {
        out->path = IMP_PATH_W, out->comps = morph_targets_of(m, c.target_node);
    } else {
        imp_note("%s: channel path '%s' is not imported", what.c_str(), c.target_path.c_str());
        out->comps = 0;
        return true;
    }
    return read_sampler(m, a, c.sampler, what, out);
}

// A pointer channel: "/cameras/N/perspective/yfov" or
// "/cameras/N/orthographic/ymag" becomes a field-of-view channel; any other
// animated property is noted and left out (comps 0).
bool read_pointer_channel(const tinygltf::Model& m, const tinygltf::Animation& a, const ImpPointerChannel& pc,
                          const std::string& what, ImpChannel* out) {
    out->comps = 0;
    const char* p = pc.pointer.c_str();
    const char kCams[] = "/cameras/";
    size_t at = sizeof(kCams) - 1;
    // The matching prefix guarantees that p[at] is at worst the terminating zero, so the digit
    // test stays inside the string.
    if (pc.pointer.compare(0, at, kCams) != 0 || !std::isdigit(static_cast<unsigned char>(p[at]))) {
        imp_note("%s: the animated property '%s' is not imported", what.c_str(), p);
        return true;
    }
    // "/cameras/12/perspective/yfov" gives cam 12 and leaves "/perspective/yfov" in rest, which
    // must match in full.
    long cam = 0;
    while (std::isdigit(static_cast<unsigned char>(p[at])) && cam <= 0x7FFFFFFF) cam = cam * 10 + (p[at++] - '0');
    std::string rest = pc.pointer.substr(at);
    bool persp = rest == "/perspective/yfov", ortho = rest == "/orthographic/ymag";
    if (!persp && !ortho) {
        imp_note("%s: the animated camera property '%s' is not imported (only the field of view is)", what.c_str(), p);
        return true;
    }
    if (cam >= long(m.cameras.size())) {
        imp_error("%s: the channel animating '%s' names camera %ld, which does not exist", what.c_str(), p, cam);
        return false;
    }
    // A camera whose type is anything but "orthographic" counts as perspective here.
    if ((m.cameras[size_t(cam)].type == "orthographic") != ortho) {
        imp_note("%s: '%s' does not match the type of camera %ld; not imported", what.c_str(), p, cam);
        return true;
    }
    out->path = IMP_PATH_FOV;
    out->camera = int(cam);
    out->ortho = ortho;
    out->comps = 1;
    return read_sampler(m, a, pc.sampler, what, out);
}

// The flag out->any lets the first kept channel set the range; without it the initial 0 would
// count as a key time. Keys at 2 to 5 s and then 1 to 3 s give 1 to 5, not 0 to 5. The times are
// read before ch is moved away.
void add_channel(ImpChannel&& ch, ImpAnimation* out) {
    if (ch.comps == 0 || ch.times.empty()) return;
    double t0 = ch.times.front(), t1 = ch.times.back();
    out->tmin = out->any ? std::min(out->tmin, t0) : t0;
    out->tmax = out->any ? std::max(out->tmax, t1) : t1;
    out->any = true;
    out->channels.push_back(std::move(ch));
}

}  // namespace

// Channels are appended to out, which is not cleared, so it should arrive empty. On failure it may
// keep the channels read so far. A file without animations is fine as long as no name was asked
// for.
bool imp_read_animation(const tinygltf::Model& m, const std::vector<ImpPointerChannel>* pointers,
                        const std::string& name, ImpAnimation* out) {
    // One animation plays: the one named (by name first, else by index), or
    // the first; several at once would fight over the same nodes.
    if (m.animations.empty() && name.empty()) return true;
    int pick = name.empty() ? 0 : -1;
    for (size_t ai = 0; pick < 0 && ai < m.animations.size(); ++ai)
        if (m.animations[ai].name == name) pick = int(ai);
    // At most nine digits, so std::stol cannot overflow even a 32-bit long. The index counts only
    // when no name matched: an animation called "3" wins over the one at index 3.
    bool digits = !name.empty() && name.size() < 10 &&
                  std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (pick < 0 && digits && std::stol(name) < long(m.animations.size())) pick = int(std::stol(name));
    std::vector<std::string> names;
    for (size_t ai = 0; ai < m.animations.size(); ++ai) names.push_back(imp_name(m.animations[ai].name, "animation", int(ai)));
    if (pick < 0) {
        imp_error("no animation called '%s'; the file has %s", name.c_str(),
                  names.empty() ? "none" : imp_fold_names(names).c_str());
        return false;
    }
    if (name.empty() && names.size() > 1) {
        std::vector<std::string> others(names.begin() + 1, names.end());
        imp_note("playing animation %s; also in the file: %s (--animation NAME|INDEX, or a timeline scene's "
                 "\"animation\", plays another)",
                 names[0].c_str(), imp_fold_names(others).c_str());
    }
    const tinygltf::Animation& a = m.animations[size_t(pick)];
    std::string what = "animation " + names[size_t(pick)];
    for (const tinygltf::AnimationChannel& c : a.channels) {
        ImpChannel ch;
        if (!read_channel(m, a, c, what, &ch)) return false;
        add_channel(std::move(ch), out);
    }
    // Pointer channels of the whole file come in one list, so those of other animations are passed
    // over. They share the samplers of the picked animation.
    for (size_t k = 0; pointers && k < pointers->size(); ++k) {
        if ((*pointers)[k].animation != pick) continue;
        ImpChannel ch;
        if (!read_pointer_channel(m, a, (*pointers)[k], what, &ch)) return false;
        add_channel(std::move(ch), out);
    }
    return true;
}

// A channel without keys leaves out untouched. For cubic keys of 3 components the stride is 9 and
// the value sits at offsets 3 to 5, between the two tangents.
void imp_sample_channel(const ImpChannel& ch, double time, double* out) {
    size_t n = ch.times.size(), c = size_t(ch.comps);
    size_t stride = ch.interp == IMP_CUBIC ? 3 * c : c, voff = ch.interp == IMP_CUBIC ? c : 0;
    auto value = [&](size_t k, size_t i) { return double(ch.values[k * stride + voff + i]); };
    if (n == 0) return;
    if (time <= ch.times[0] || n == 1) {
        for (size_t i = 0; i < c; ++i) out[i] = value(0, i);
        return;
    }
    if (time >= ch.times[n - 1]) {
        for (size_t i = 0; i < c; ++i) out[i] = value(n - 1, i);
        return;
    }
    // One step back from the first later key is the start of the segment. With keys at 0, 1, 1, 2
    // and time 1 this gives k = 2, so of two keys at the same time the later one wins.
    size_t k = size_t(std::upper_bound(ch.times.begin(), ch.times.end(), float(time)) - ch.times.begin());
    k = k == 0 ? 0 : k - 1;
    while (k + 1 < n && double(ch.times[k + 1]) <= time) ++k;
    if (k + 1 >= n) k = n - 2;
    double t0 = ch.times[k], t1 = ch.times[k + 1], td = t1 - t0;
    // Two keys may share a time, which makes td 0; s then stays 0 instead of dividing by zero.
    double s = td > 0 ? (time - t0) / td : 0.0;
    if (ch.interp == IMP_STEP) {
        for (size_t i = 0; i < c; ++i) out[i] = value(k, i);
    } else if (ch.interp == IMP_CUBIC) {
        double s2 = s * s, s3 = s2 * s;
        // Hermite weights: s = 0 gives exactly the left value and s = 1 the right one. At s = 0.5
        // both values weigh 0.5 and the tangents 0.125 and -0.125. Tangents are per second, hence
        // the factor td below.
        double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        for (size_t i = 0; i < c; ++i) {
            // The segment uses the tangent leaving its left key, the third set there, and the one
            // entering its right key, the first set.
            double out_tan = ch.values[k * stride + 2 * c + i], in_tan = ch.values[(k + 1) * stride + i];
            out[i] = h00 * value(k, i) + h10 * td * out_tan + h01 * value(k + 1, i) + h11 * td * in_tan;
        }
    } else if (ch.path == IMP_PATH_R) {
        double a[4], b[4];
        for (size_t i = 0; i < 4; ++i) a[i] = value(k, i), b[i] = value(k + 1, i);
        imp_quat_slerp(a, b, s, out);
        return;
    } else {
        for (size_t i = 0; i < c; ++i) out[i] = value(k, i) * (1 - s) + value(k + 1, i) * s;
    }
    // Reached by stepped and cubic rotations; slerp and the held ends have returned already. Cubic
    // blending treats the four components separately, so the length drifts from 1 and must be
    // restored. A zero quaternion is left as it is.
    if (ch.path == IMP_PATH_R) {
        double l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        if (l > 0)
            for (int i = 0; i < 4; ++i) out[i] /= l;
    }
}

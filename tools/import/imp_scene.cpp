// One glTF scene to one demo scene: nodes, frame range, sampled world
// matrices; then objects, camera, lights, environment and settings.
#include "imp_scene.h"

#include <cmath>
#include <cstdint>

namespace {

// Walks the tree depth first and writes parents before their children, the order sample_frame
// depends on. An explicit stack keeps a deep hierarchy off the call stack. Lists are pushed in
// reverse so that siblings come out in file order: roots 0 and 3, with 1 and 2 under 0, give 0, 1,
// 2, 3.
bool collect_nodes(ImpSceneBuild* b, const std::vector<int>& roots) {
    const tinygltf::Model& m = *b->m;
    b->parent.assign(m.nodes.size(), -1);
    std::vector<char> seen(m.nodes.size(), 0);
    std::vector<std::pair<int, int>> stack;  // node, parent
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, -1});
    while (!stack.empty()) {
        auto [n, p] = stack.back();
        stack.pop_back();
        if (n < 0 || size_t(n) >= m.nodes.size()) {
            imp_error("scene '%s': node %d does not exist", b->scene_name.c_str(), n);
            return false;
        }
        // This check also ends the walk on a cycle, and it guarantees that the one parent slot per
        // node is enough.
        if (seen[size_t(n)]) {
            imp_error("scene '%s': node %s is reached twice (a cycle or a shared child)", b->scene_name.c_str(),
                      imp_name(m.nodes[size_t(n)].name, "node", n).c_str());
            return false;
        }
        seen[size_t(n)] = 1;
        b->parent[size_t(n)] = p;
        b->order.push_back(n);
        const std::vector<int>& ch = m.nodes[size_t(n)].children;
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back({*it, n});
    }
    return true;
}

// The node's own weights win over its mesh's, as in glTF; with neither the list is empty.
std::vector<double> default_weights(const tinygltf::Model& m, const tinygltf::Node& node) {
    if (!node.weights.empty()) return node.weights;
    if (node.mesh >= 0 && size_t(node.mesh) < m.meshes.size()) return m.meshes[size_t(node.mesh)].weights;
    return {};
}

// Local matrices and morph weights of every node at `time`.
void sample_frame(ImpSceneBuild* b, double time, std::vector<ImpMat>* world, std::vector<std::vector<double>>* w) {
    const tinygltf::Model& m = *b->m;
    size_t n = m.nodes.size();
    // Ten values per node: translation at 0-2, rotation quaternion x y z w at 3-6, scale at 7-9.
    // The defaults below are the identity, with w and the three scales at 1.
    std::vector<double> trs(n * 10);
    std::vector<char> animated(n, 0);
    w->assign(n, {});
    for (int i : b->order) {
        const tinygltf::Node& node = m.nodes[size_t(i)];
        double* p = &trs[size_t(i) * 10];
        double def[10] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        for (int k = 0; k < 10; ++k) p[k] = def[k];
        for (size_t k = 0; k < 3 && k < node.translation.size(); ++k) p[k] = node.translation[k];
        for (size_t k = 0; k < 4 && k < node.rotation.size(); ++k) p[3 + k] = node.rotation[k];
        for (size_t k = 0; k < 3 && k < node.scale.size(); ++k) p[7 + k] = node.scale[k];
        (*w)[size_t(i)] = default_weights(m, node);
    }
    std::vector<double> tmp;
    for (const ImpChannel& ch : b->anim.channels) {
        if (ch.path == IMP_PATH_FOV) continue;  // the camera step samples these
        size_t i = size_t(ch.node);
        tmp.resize(size_t(ch.comps));
        imp_sample_channel(ch, time, tmp.data());
        if (ch.path == IMP_PATH_W) {
            (*w)[i] = tmp;
        } else {
            // Overwrites just the animated property; the node's other two keep their rest values.
            // A rotation channel, for example, fills 3 to 6.
            int off = ch.path == IMP_PATH_T ? 0 : ch.path == IMP_PATH_R ? 3 : 7;
            for (int k = 0; k < ch.comps; ++k) trs[i * 10 + size_t(off + k)] = tmp[size_t(k)];
            animated[i] = 1;
        }
    }
    // Nodes outside the scene are not in order and keep this identity.
    world->assign(n, imp_identity());
    ImpMat up = imp_y_up_to_z_up();
    for (int i : b->order) {
        const tinygltf::Node& node = m.nodes[size_t(i)];
        ImpMat local;
        // A matrix node uses its matrix as given until a translation, rotation or scale channel
        // drives it; from then on its local matrix is built from the ten values.
        if (node.matrix.size() == 16 && !animated[size_t(i)]) {
            for (int k = 0; k < 16; ++k) local.m[k] = node.matrix[size_t(k)];
        } else {
            const double* p = &trs[size_t(i) * 10];
            local = imp_trs(p, p + 3, p + 7);
        }
        // The parent's world matrix is already final because order lists parents first. The Z-up
        // conversion is applied at the roots only, and children inherit it through the product.
        int par = b->parent[size_t(i)];
        (*world)[size_t(i)] = imp_mul(par < 0 ? up : (*world)[size_t(par)], local);
    }
}

// Looked up by the model's address, so it must be called with the same model object the channels
// were stored under.
const std::vector<ImpPointerChannel>* pointers_of(const ImpContext& ctx, const tinygltf::Model& m) {
    auto it = ctx.pointer_channels.find(&m);
    return it == ctx.pointer_channels.end() ? nullptr : &it->second;
}

// Settles the frame range, then fills world and weights for every sampled frame. A given range
// wins over the animation's, and a scene without animation is sampled once however long it plays.
bool sample_world(ImpSceneBuild* b) {
    const ImpSceneDesc& desc = *b->desc;
    double fps = b->ctx->fps;
    if (desc.range_given) {
        b->first = desc.frame_start, b->last = desc.frame_end;
    } else if (b->anim.any) {
        // Key times are floats: a key meant for frame 1049 at 30 fps reads
        // as 1049.00003 frames, which must not add a frame.
        const double first = std::floor(b->anim.tmin * fps + 1e-3), last = std::ceil(b->anim.tmax * fps - 1e-3);
        // Checked before the conversion: a time outside 32-bit frames would wrap.
        if (!(first >= INT32_MIN && first <= INT32_MAX && last >= INT32_MIN && last <= INT32_MAX)) {
            // The test is a negated conjunction so that a NaN time, which fails every comparison,
            // ends up here too.
            imp_error("scene '%s': its animation's times do not fit the demo's frames", b->scene_name.c_str());
            return false;
        }
        b->first = int32_t(first);
        b->last = int32_t(last);
    } else {
        // A still scene plays for ten seconds unless a timeline says otherwise.
        b->first = 0, b->last = int32_t(std::lround(10 * fps)) - 1;
    }
    // A reversed range collapses to its first frame, so at least one frame is sampled.
    if (b->last < b->first) b->last = b->first;
    // Widened to 64 bits because the difference of two 32-bit frames can overflow.
    if (int64_t(b->last) - b->first > 1000000) {
        imp_error("scene '%s': frame range %d-%d is too long", b->scene_name.c_str(), b->first, b->last);
        return false;
    }
    b->frames.clear();
    if (b->anim.any) {
        // The frames are consecutive, which lets imp_frame_index find one by subtraction.
        for (int32_t f = b->first; f <= b->last; ++f) b->frames.push_back(f);
    } else {
        b->frames.push_back(b->first);
    }
    const uint64_t per_frame = uint64_t(b->m->nodes.size()) * (sizeof(ImpMat) + sizeof(std::vector<double>));
    b->sampled_bytes = per_frame * b->frames.size();
    // Claimed before the arrays are sized, so a scene that is too large is refused instead of
    // running out of memory. 500 nodes over 1000 frames count as 500,000 matrices and as many
    // vector headers.
    if (!imp_budget_take(b->sampled_bytes, "scene '" + b->scene_name + "': its nodes over every frame")) return false;
    b->world.resize(b->frames.size());
    b->weights.resize(b->frames.size());
    for (size_t i = 0; i < b->frames.size(); ++i) sample_frame(b, b->frames[i] / fps, &b->world[i], &b->weights[i]);
    // A product of finite transforms can still pass a float.
    for (size_t i = 0; i < b->frames.size(); ++i)
        for (int node : b->order)
            for (double v : b->world[i][size_t(node)].m)
                if (!imp_float_ok(v)) {
                    imp_error("%s: its world transform at frame %d is beyond a float",
                              imp_node_name(*b, node).c_str(), b->frames[i]);
                    return false;
                }
    return true;
}

}  // namespace

// With samples for frames 10-59, frame 12 gives 2, frame 70 gives 49 and frame 3 gives 0. A still
// scene has one sample, so every frame maps to it.
size_t imp_frame_index(const ImpSceneBuild& b, int32_t frame) {
    if (b.frames.size() <= 1 || frame <= b.frames.front()) return 0;
    size_t i = size_t(frame - b.frames.front());
    return i < b.frames.size() ? i : b.frames.size() - 1;
}

// The comparison is exact, with no tolerance, and a scene sampled once makes every node static.
bool imp_node_static(const ImpSceneBuild& b, int node) {
    for (size_t f = 1; f < b.world.size(); ++f)
        for (int k = 0; k < 16; ++k)
            if (b.world[f][size_t(node)].m[k] != b.world[0][size_t(node)].m[k]) return false;
    return true;
}

std::string imp_node_name(const ImpSceneBuild& b, int node) {
    const std::string& name = b.m->nodes[size_t(node)].name;
    return imp_label(name, "node", node);
}

// The context's demo gains the scene before the steps run, so a false return can leave it half
// filled; the callers then abandon the import.
bool imp_convert_scene(ImpContext* ctx, const tinygltf::Model& m, const ImpSceneDesc& desc, ImpSceneRange* range) {
    if (ctx->demo.scenes.size() >= IMP_MAX_SCENES) {
        imp_error("more than %d scenes", IMP_MAX_SCENES);
        return false;
    }
    // The scene asked for comes first, then the file's default, then scene 0.
    int si = desc.scene_index >= 0 ? desc.scene_index : (m.defaultScene >= 0 ? m.defaultScene : 0);
    std::vector<int> roots;
    std::string gname;
    if (!m.scenes.empty()) {
        if (size_t(si) >= m.scenes.size()) {
            imp_error("'%s' has no scene %d", desc.gltf.c_str(), si);
            return false;
        }
        roots = m.scenes[size_t(si)].nodes;
        gname = m.scenes[size_t(si)].name;
    } else {
        // No scene list: every node without a parent.
        std::vector<char> child(m.nodes.size(), 0);
        // Bad child indices are skipped here; collect_nodes reports them when it reaches their
        // parent.
        for (const tinygltf::Node& n : m.nodes)
            for (int c : n.children)
                if (c >= 0 && size_t(c) < child.size()) child[size_t(c)] = 1;
        for (size_t i = 0; i < m.nodes.size(); ++i)
            if (!child[i]) roots.push_back(int(i));
    }
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name. "models/ship.v2.glb" becomes "ship.v2".
    std::string stem = desc.gltf.substr(desc.gltf.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    ImpSceneBuild b;
    b.ctx = ctx;
    b.m = &m;
    b.desc = &desc;
    b.scene_name = !desc.name.empty() ? desc.name : !gname.empty() ? gname : stem;
    DwScene& sc = dw_add_scene(&ctx->demo, b.scene_name.c_str());
    b.sc = &sc;
    // The order matters: sampling needs both the node order and the animation's time span.
    if (!collect_nodes(&b, roots) || !imp_read_animation(m, pointers_of(*ctx, m), desc.animation, &b.anim) || !sample_world(&b)) return false;
    sc.fps = ctx->fps;
    sc.frame_start = b.first;
    sc.frame_end = b.last;
    if (desc.mb_given) sc.mb = desc.mb;
    for (const ImpScalarTrack& t : desc.tracks) sc.scalars.push_back({t.name, t.keys});
    if (desc.view_given) imp_view_tracks(desc.view, &sc, sc.frame_start);
    imp_opt_in_bounce(&sc, sc.frame_start);
    if (!imp_scene_objects(&b) || !imp_scene_camera(&b) || !imp_scene_lights(&b)) return false;
    // Comes after the lights because imp_use_sky_sun compares the sky's sun with the lamp they
    // set.
    if (!desc.env.empty()) {
        ImpEnvMaps maps;
        if (imp_add_env(ctx, desc.env, desc.env_turn, &maps) < 0) return false;
        sc.has_env = true;
        sc.env.env_bg = maps.bg;
        // The default for a sky without a separate sun; imp_use_sky_sun replaces it when there is
        // a map without the sun, so it has to be set first.
        sc.env.env_light = -1;
        imp_use_sky_sun(ctx, &sc, maps, b.scene_name);
    }
    range->first = b.first;
    range->last = b.last;
    imp_budget_give(b.sampled_bytes);  // freed with the build; the next scene has them again
    return true;
}

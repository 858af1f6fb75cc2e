// The whole import: one glTF file as a one-scene, one-strip demo, or a
// timeline file's scenes and strips.
#include <algorithm>
#include <cstdio>

#include "imp.h"

namespace {

// Only s is lowered, so suffix must be given in lower case: "SHOW.JSON" matches ".json".
bool ends_with(const std::string& s, const char* suffix) {
    std::string x = s, t = suffix;
    if (x.size() < t.size()) return false;
    // The unsigned char parameter matters: tolower is undefined for the negative values that
    // non-ASCII bytes have where char is signed.
    std::transform(x.begin(), x.end(), x.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return x.compare(x.size() - t.size(), t.size(), t) == 0;
}

bool convert(ImpContext* ctx, const ImpSceneDesc& desc, ImpSceneRange* range) {
    const tinygltf::Model* model = nullptr;
    return imp_load_gltf(ctx, desc.gltf, &model) && imp_convert_scene(ctx, *model, desc, range);
}

bool run_timeline(const ImpOptions& opt, ImpContext* ctx, std::string* music) {
    ImpTimeline tl;
    if (!imp_read_timeline(opt.input, &tl)) return false;
    // Must be set before any scene is converted, because sample_world turns key times into frames
    // with ctx->fps.
    ctx->fps = opt.fps_given ? opt.fps : tl.fps;
    // One range per scene at the same index, so a strip's scene number finds it directly.
    std::vector<ImpSceneRange> ranges(tl.scenes.size());
    for (size_t i = 0; i < tl.scenes.size(); ++i) {
        ImpSceneDesc desc = tl.scenes[i];
        if (desc.env.empty()) desc.env = opt.env;
        if (!convert(ctx, desc, &ranges[i])) return false;
    }
    if (tl.strips.empty()) {
        // No strips: the scenes one after another, each over its own range.
        int32_t at = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            // Scene ranges include their last frame while strips end one past it. Scenes of frames
            // 0-99 and 10-59 become strips 0 to 100 and 100 to 150, the second starting at its own
            // frame 10.
            int32_t len = ranges[i].last - ranges[i].first + 1;
            ctx->demo.strips.push_back({int32_t(i), 1, at, at + len, ranges[i].first});
            at += len;
        }
    }
    // Adds nothing when the fallback above ran. A strip that names no start frame begins at its
    // scene's first one.
    for (const ImpStripSpec& s : tl.strips)
        ctx->demo.strips.push_back(
            {s.scene, s.channel, s.gstart, s.gend, s.sstart_given ? s.sstart : ranges[size_t(s.scene)].first});
    if (tl.range_given) {
        ctx->demo.frame_start = tl.frame_start;
        ctx->demo.frame_end = tl.frame_end;
    } else {
        // Seeded from the first strip, so there must be at least one; the fallback supplies it
        // whenever the timeline has a scene. The demo's end is inclusive, hence a strip ending at
        // 150 gives 149.
        ctx->demo.frame_start = ctx->demo.strips[0].gstart;
        ctx->demo.frame_end = ctx->demo.strips[0].gend - 1;
        for (const DwStrip& s : ctx->demo.strips) {
            ctx->demo.frame_start = std::min(ctx->demo.frame_start, s.gstart);
            ctx->demo.frame_end = std::max(ctx->demo.frame_end, s.gend - 1);
        }
    }
    *music = tl.music;
    return true;
}

}  // namespace

bool imp_run(const ImpOptions& opt, ImpContext* ctx) {
    ctx->demo = DwDemo();
    ctx->fps = opt.fps;
    imp_budget_reset();
    std::string music;
    if (ends_with(opt.input, ".json")) {
        if (!opt.animation.empty()) {
            imp_error("--animation applies to a single glTF file; a timeline scene names its own \"animation\"");
            return false;
        }
        if (!run_timeline(opt, ctx, &music)) return false;
    } else {
        ImpSceneDesc desc;
        desc.gltf = opt.input;
        desc.env = opt.env;
        desc.animation = opt.animation;
        ImpSceneRange r;
        if (!convert(ctx, desc, &r)) return false;
        // The single strip keeps the scene's own frame numbers: a range of 0-249 becomes a strip
        // from 0 to 250.
        ctx->demo.strips.push_back({0, 1, r.first, r.last + 1, r.first});
        ctx->demo.frame_start = r.first;
        ctx->demo.frame_end = r.last;
    }
    // Read back from the context, since a timeline may have replaced the rate taken from the
    // options.
    ctx->demo.fps = ctx->fps;
    // The music is read and checked before anything is written.
    std::vector<uint8_t> music_bytes;
    if (!music.empty() && !imp_read_music(music, &music_bytes)) return false;
    imp_print_notes(ctx);
    if (!imp_make_textures(ctx)) return false;
    // The directory keeps its slash, so "out/show.bin" puts the music at "out/scene.ogg". Without
    // a slash it is empty and the music path is just "scene.ogg".
    const size_t slash = opt.output.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : opt.output.substr(0, slash + 1);
    if (!imp_write_output(*ctx, opt.output, dir + "scene.ogg", music.empty() ? nullptr : &music_bytes)) return false;
    std::printf("nivra-import: wrote '%s': %zu scene(s), %zu mesh(es), %zu texture(s), %zu environment map(s), "
                "%zu strip(s), %.1f fps, frames %d-%d\n",
                opt.output.c_str(), ctx->demo.scenes.size(), ctx->demo.meshes.size(), ctx->demo.textures.size(),
                ctx->demo.envs.size(), ctx->demo.strips.size(), double(ctx->demo.fps), ctx->demo.frame_start,
                ctx->demo.frame_end);
    return true;
}

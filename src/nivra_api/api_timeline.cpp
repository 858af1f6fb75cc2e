// Timeline accessors: the demo's frame range and rate, its strips, and the
// strip covering a global frame.
#include <cstring>

#include "nivra_api/api_index.h"
#include "nivra_api/nivra_api.h"

namespace {
// The bound is the clamped count, the same one nivra_get_strip_count reports, so a stored count
// above the array's capacity cannot lead outside it.
const Strip* strip_at(int idx) {
    const Demo* demo = nivra_api_demo();
    if (!demo || idx < 0 || idx >= api_clamped_count(demo->strip_count, DEMO_MAX_STRIPS)) {
        return nullptr;
    }
    return &demo->strips[idx];
}
}  // namespace

// The result points into the bound demo, not to a copy, so it is good only as long as that demo's
// data is.
NIVRA_API const char* nivra_get_scene_path(void) {
    const Demo* demo = nivra_api_demo();
    // The loader keeps the path terminated; the last byte is forced anyway.
    if (!demo || demo->path[DEMO_PATH_LEN - 1] != '\0') return "";
    return demo->path;
}

NIVRA_API int nivra_get_frame_start(void) {
    const Demo* demo = nivra_api_demo();
    return demo ? demo->frame_start : 0;
}

NIVRA_API int nivra_get_frame_end(void) {
    const Demo* demo = nivra_api_demo();
    return demo ? demo->frame_end : 0;
}

NIVRA_API float nivra_get_fps(void) {
    const Demo* demo = nivra_api_demo();
    // The fallback rate is non-zero, so a script can divide by it to turn frames into seconds with
    // no demo bound.
    return demo ? demo->fps : 60.0f;
}

NIVRA_API int nivra_get_scene_count(void) {
    const Demo* demo = nivra_api_demo();
    return demo ? api_clamped_count(demo->scene_count, DEMO_MAX_SCENES) : 0;
}

NIVRA_API const char* nivra_get_scene_name(int si) {
    const Scene* scene = api_scene(si);
    // A zero in the last byte guarantees that a reader of the string stops inside the array.
    // Without it the name is reported as empty.
    if (!scene || scene->name[SCENE_NAME_LEN - 1] != '\0') return "";
    return scene->name;
}

NIVRA_API int nivra_get_strip_count(void) {
    const Demo* demo = nivra_api_demo();
    return demo ? api_clamped_count(demo->strip_count, DEMO_MAX_STRIPS) : 0;
}

NIVRA_API void nivra_get_strip(int idx, int* scene, int* channel, int* gstart, int* gend,
                               int* sstart) {
    const Strip* s = strip_at(idx);
    // Nothing is written for a bad index, so the caller should set its variables beforehand.
    if (!s) return;
    if (scene) *scene = s->scene;
    if (channel) *channel = s->channel;
    if (gstart) *gstart = s->gstart;
    if (gend) *gend = s->gend;
    if (sstart) *sstart = s->sstart;
}

NIVRA_API int nivra_get_active_scene(float frame) {
    const Demo* demo = nivra_api_demo();
    if (!demo) return -1;
    // Truncation toward zero (the script side floors; they differ below 0).
    // Frames outside the int range cannot fall inside any strip.
    if (!(frame > -2147483648.0f && frame < 2147483648.0f)) return -1;
    // The cast is defined only after the range test above, which also rejects NaN because both
    // comparisons are then false. A frame of -0.5 becomes 0 here and is covered by a strip
    // starting at 0.
    const int whole = static_cast<int>(frame);
    // Starting at -1 means a strip needs a channel of 0 or more to be chosen.
    int best_channel = -1;
    int scene = -1;
    const int n = api_clamped_count(demo->strip_count, DEMO_MAX_STRIPS);
    for (int i = 0; i < n; ++i) {
        const Strip& s = demo->strips[i];
        // The end frame is exclusive: with strips 0 to 100 and 100 to 200, frame 100 belongs to
        // the second only. Where strips overlap the highest channel wins, and the strict > keeps
        // the earlier strip on a tie.
        if (s.gstart <= whole && whole < s.gend && s.channel > best_channel) {
            best_channel = s.channel;
            scene = s.scene;
        }
    }
    // Still -1 when no strip covers the frame. The strip's scene number is not checked here;
    // api_scene does that when the script passes it on.
    return scene;
}

NIVRA_API float nivra_get_local_frame(float gf, int strip_idx) {
    const Strip* s = strip_at(strip_idx);
    if (!s) return gf;
    // Shifts the global frame to the strip's start in the scene and keeps the fraction: with
    // gstart 100 and sstart 10, frame 112.5 becomes 22.5. The result is not limited to the strip,
    // so a frame before gstart lands before sstart.
    return gf - static_cast<float>(s->gstart) + static_cast<float>(s->sstart);
}

NIVRA_API float nivra_scene_fps(int si) {
    const Scene* scene = api_scene(si);
    return scene ? scene->fps : 60.0f;
}

NIVRA_API int nivra_scene_frame_start(int si) {
    const Scene* scene = api_scene(si);
    return scene ? scene->frame_start : 0;
}

NIVRA_API int nivra_scene_frame_end(int si) {
    const Scene* scene = api_scene(si);
    return scene ? scene->frame_end : 0;
}

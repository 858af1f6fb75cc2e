// The timeline file: JSON, read without exceptions (every value's type is
// checked before it is taken), unknown keys refused so that a typing error
// never goes unnoticed.
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

#include "base/beat_grid.h"
#include "imp.h"
#include "imp_input.h"

using nlohmann::json;

namespace {

// A frame as the demo file holds it.
bool imp_frame_ok(const json& v) {
    // The caller has already established that v is an integer. JSON numbers without a minus sign
    // are stored as unsigned, so they are compared as uint64_t first: 18446744073709551615 read
    // through int64_t would become -1 and pass the range test below.
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t(INT32_MAX);
    const int64_t f = v.get<int64_t>();
    return f >= INT32_MIN && f <= INT32_MAX;
}

// Error state and typed getters shared by the read_ functions. A getter returns true only when the
// key is present and valid. It returns false both for an absent key, where ok is unchanged, and
// for a bad value, where ok becomes false, so callers that need to tell the two apart look at ok.
// An absent key leaves the output untouched, which is how defaults set beforehand survive.
struct Reader {
    std::string file;
    bool ok = true;

    // Only the first failure is printed, and ok stays false from then on. Callers can therefore
    // carry on after a failure and report follow-up problems without flooding the user, as long as
    // the final result is taken from ok.
    void fail(const std::string& where, const std::string& msg) {
        if (ok) imp_error("%s: %s: %s", file.c_str(), where.c_str(), msg.c_str());
        ok = false;
    }

    // Each reader calls this before its getters, so it also establishes that o is an object. A
    // false return has already been reported, and the caller just leaves.
    bool only_keys(const json& o, const std::string& where, std::initializer_list<const char*> keys) {
        if (!o.is_object()) {
            fail(where, "expected an object");
            return false;
        }
        std::set<std::string> allowed(keys.begin(), keys.end());
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!allowed.count(it.key())) {
                fail(where, "unknown key '" + it.key() + "'");
                return false;
            }
        return true;
    }

    // The pointer refers into the parsed document and is valid only as long as that document lives
    // and is not changed.
    const json* find(const json& o, const char* key) {
        auto it = o.find(key);
        return it == o.end() ? nullptr : &*it;
    }

    bool number(const json& o, const std::string& where, const char* key, double* out) {
        const json* v = find(o, key);
        if (!v) return false;
        // The range test is made on the double, before callers narrow the value to float. Whole
        // numbers count as numbers too, so 24 is read as 24.0.
        if (!v->is_number() || !imp_float_ok(v->get<double>())) {
            fail(where + "." + key, "expected a finite number");
            return false;
        }
        *out = v->get<double>();
        return true;
    }

    // The limit of 100 million either way is well inside int32_t, so the cast below is exact and
    // the difference of two accepted values, at most 200 million, still fits. A number written
    // with a fraction, such as 1.0, is stored as a float and refused.
    bool integer(const json& o, const std::string& where, const char* key, int32_t* out) {
        const json* v = find(o, key);
        if (!v) return false;
        // An unsigned beyond int64 would read as a negative number.
        if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > 100000000) ||
            v->get<int64_t>() < -100000000 || v->get<int64_t>() > 100000000) {
            fail(where + "." + key, "expected a whole number");
            return false;
        }
        *out = int32_t(v->get<int64_t>());
        return true;
    }

    bool string(const json& o, const std::string& where, const char* key, std::string* out) {
        const json* v = find(o, key);
        if (!v) return false;
        if (!v->is_string()) {
            fail(where + "." + key, "expected a string");
            return false;
        }
        *out = v->get<std::string>();
        return true;
    }

    // A path: a NUL would cut it short where the system reads it.
    bool path(const json& o, const std::string& where, const char* key, std::string* out) {
        if (!string(o, where, key, out)) return false;
        if (out->find('\0') != std::string::npos) {
            fail(where + "." + key, "a path cannot hold a NUL character");
            return false;
        }
        return true;
    }

    bool boolean(const json& o, const std::string& where, const char* key, bool* out) {
        const json* v = find(o, key);
        if (!v) return false;
        if (!v->is_boolean()) {
            fail(where + "." + key, "expected true or false");
            return false;
        }
        *out = v->get<bool>();
        return true;
    }
};

// base_dir is either empty or ends in a slash, so plain joining is enough: "shots/" and "a.glb"
// give "shots/a.glb". An empty path stays empty instead of turning into the directory itself.
std::string resolve(const std::string& base_dir, const std::string& p) {
    if (p.empty() || p[0] == '/') return p;
    return base_dir + p;
}

// Only the keys present overwrite fields of mb; the others keep the values they came with. A value
// out of range is still stored, but ok is then false and the whole timeline is refused.
void read_motion_blur(Reader* r, const json& o, const std::string& where, DwMotionBlur* mb) {
    if (!r->only_keys(o, where, {"enabled", "steps", "shutter", "position", "bleed_bias", "max_pixels"})) return;
    bool on = false;
    if (r->boolean(o, where, "enabled", &on)) mb->enabled = on ? 1 : 0;
    int32_t steps;
    if (r->integer(o, where, "steps", &steps)) {
        // 65535 is the largest value of the uint16_t field. Without this test 65536 would be
        // stored as 0.
        if (steps < 1 || steps > 65535) r->fail(where + ".steps", "expected 1 to 65535");
        mb->steps = uint16_t(steps);
    }
    double v;
    if (r->number(o, where, "shutter", &v)) {
        if (v < 0) r->fail(where + ".shutter", "expected a length of 0 frames or more");
        mb->shutter = float(v);
    }
    if (r->number(o, where, "bleed_bias", &v)) mb->bleed_bias = float(v);
    if (r->number(o, where, "max_pixels", &v)) {
        if (v < 0) r->fail(where + ".max_pixels", "expected 0 pixels or more");
        mb->max_pixels = float(v);
    }
    // The three names map to the codes 0, 1 and 2; leaving the key out keeps the position already
    // in mb.
    std::string pos;
    if (r->string(o, where, "position", &pos)) {
        if (pos == "start") {
            mb->position = 0;
        } else if (pos == "center") {
            mb->position = 1;
        } else if (pos == "end") {
            mb->position = 2;
        } else {
            r->fail(where + ".position", "expected \"start\", \"center\" or \"end\"");
        }
    }
}

void read_view(Reader* r, const json& o, const std::string& where, ImpView* v) {
    if (!r->only_keys(o, where, {"transform", "look", "exposure", "gamma"})) return;
    std::string name;
    // The lookup runs only when the key was given as a string, so an absent transform is not an
    // error. The look below works the same way.
    if (r->string(o, where, "transform", &name) && !imp_view_transform_of(name, &v->transform))
        r->fail(where + ".transform", "expected \"Standard\" or \"Filmic\", not '" + name + "'");
    if (r->string(o, where, "look", &name) && !imp_view_look_of(name, &v->look))
        r->fail(where + ".look", "'" + name + "' is not one of Filmic's looks");
    double d;
    if (r->number(o, where, "exposure", &d)) {
        if (d < -32 || d > 32) r->fail(where + ".exposure", "expected -32 to 32 stops");
        v->exposure = float(d);
    }
    if (r->number(o, where, "gamma", &d)) {
        if (d < 0.001 || d > 5) r->fail(where + ".gamma", "expected 0.001 to 5");
        v->gamma = float(d);
    }
}

void read_scene(Reader* r, const json& o, const std::string& where, const std::string& dir, ImpSceneDesc* s) {
    if (!r->only_keys(o, where,
                      {"name", "gltf", "scene", "animation", "env", "env_turn", "view", "motion_blur", "tracks", "cuts",
                       "frame_start", "frame_end"}))
        return;
    r->string(o, where, "name", &s->name);
    // A false result with ok still true means the key is absent; a value of the wrong type has
    // already been reported.
    if (!r->path(o, where, "gltf", &s->gltf) && r->ok) r->fail(where, "missing \"gltf\"");
    s->gltf = resolve(dir, s->gltf);
    int32_t index;
    if (r->integer(o, where, "scene", &index)) {
        if (index < 0) r->fail(where + ".scene", "expected a scene index of 0 or more");
        s->scene_index = index;
    }
    // An animation by name, or by index (a number, or digits when unnamed).
    if (const json* an = r->find(o, "animation")) {
        if (an->is_number_integer() && !an->is_number_unsigned() && an->get<int64_t>() < 0) {
            r->fail(where + ".animation", "expected an animation index of 0 or more");
        } else if (an->is_number_integer() && an->get<uint64_t>() <= 100000000) {
            s->animation = std::to_string(an->get<uint64_t>());
        } else if (an->is_number()) {
            r->fail(where + ".animation", "expected an animation name or an index up to 100000000");
        } else {
            r->string(o, where, "animation", &s->animation);
        }
    }
    if (r->path(o, where, "env", &s->env)) s->env = resolve(dir, s->env);
    r->number(o, where, "env_turn", &s->env_turn);
    if (const json* v = r->find(o, "view")) {
        // Records that the block was present, since the values alone cannot show whether they were
        // given or are defaults.
        s->view_given = true;
        read_view(r, *v, where + ".view", &s->view);
    }
    if (const json* mb = r->find(o, "motion_blur")) {
        s->mb_given = true;
        read_motion_blur(r, *mb, where + ".motion_blur", &s->mb);
    }
    if (const json* tr = r->find(o, "tracks")) {
        if (!tr->is_object()) r->fail(where + ".tracks", "expected an object of named tracks");
        // The ok test keeps the loop from running when "tracks" is not an object, where it.key()
        // would throw. The JSON library holds objects sorted by key, so tracks are stored in name
        // order, not in the order of the file.
        for (auto it = tr->begin(); r->ok && tr->is_object() && it != tr->end(); ++it) {
            ImpScalarTrack t;
            t.name = it.key();
            std::string tw = where + ".tracks." + t.name;
            if (t.name.empty() || t.name.size() > 31) r->fail(tw, "track names have 1 to 31 characters");
            if (!it->is_array()) r->fail(tw, "expected a list of [frame, value] pairs");
            for (const json& k : *it) {
                // The shape of the pair is checked before its elements are used: imp_frame_ok and
                // the conversions below rely on k[0] being an integer and k[1] a number.
                if (!k.is_array() || k.size() != 2 || !k[0].is_number_integer() || !k[1].is_number()) {
                    r->fail(tw, "expected a list of [frame, value] pairs");
                    break;
                }
                if (!imp_frame_ok(k[0]) || !imp_float_ok(k[1].get<double>())) {
                    r->fail(tw, "a key's frame must be a whole number within 32 bits and its value finite");
                    break;
                }
                t.keys.push_back({int32_t(k[0].get<int64_t>()), float(k[1].get<double>())});
                // Each key is compared with the one before it, and equal frames fail as well:
                // frames 0, 10, 10 are refused at the third key, so a frame has at most one value.
                if (t.keys.size() > 1 && t.keys.back().frame <= t.keys[t.keys.size() - 2].frame)
                    r->fail(tw, "frames must be ascending");
            }
            s->tracks.push_back(std::move(t));
        }
    }
    if (const json* cuts = r->find(o, "cuts")) {
        if (!cuts->is_array()) r->fail(where + ".cuts", "expected a list");
        // The first failure ends the loop, so the message names the first bad cut by its position
        // in the list.
        for (size_t i = 0; r->ok && cuts->is_array() && i < cuts->size(); ++i) {
            std::string cw = where + ".cuts[" + std::to_string(i) + "]";
            ImpCut c;
            if (!r->only_keys((*cuts)[i], cw, {"frame", "camera"})) break;
            if (!r->integer((*cuts)[i], cw, "frame", &c.frame)) r->fail(cw, "missing \"frame\"");
            if (!r->string((*cuts)[i], cw, "camera", &c.camera)) r->fail(cw, "missing \"camera\"");
            s->cuts.push_back(c);
        }
    }
    bool a = r->integer(o, where, "frame_start", &s->frame_start);
    bool b = r->integer(o, where, "frame_end", &s->frame_end);
    // This also holds when one of the two had a wrong type; the earlier message is then the one
    // shown. Equal start and end frames are accepted.
    if (a != b) r->fail(where, "give both \"frame_start\" and \"frame_end\", or neither");
    if (a && b && s->frame_end < s->frame_start) r->fail(where, "\"frame_end\" is before \"frame_start\"");
    s->range_given = a && b;
}

// The artist's beat grid: three one-key scalar tracks on the first scene,
// where the player looks for them ("beat_bpm", "beat_offset" in music
// seconds, "beats_per_bar"). A track of the same name under "tracks" comes
// first and is the one the player reads.
void read_beat(Reader* r, const json& o, ImpSceneDesc* first) {
    const std::string where = "timeline.beat";
    if (!r->only_keys(o, where, {"bpm", "offset", "beats_per_bar"})) return;
    double bpm = 0.0, offset = 0.0;
    // Used when "beats_per_bar" is absent, as 0 is for the offset: a beat of just {"bpm": 120}
    // yields tracks holding 120, 0 and 4.
    int32_t per_bar = 4;
    if (!r->number(o, where, "bpm", &bpm)) r->fail(where, "missing \"bpm\"");
    if (r->ok && !(bpm >= 1.0 && bpm <= 1000.0)) r->fail(where + ".bpm", "expected a tempo from 1 to 1000 beats per minute");
    r->number(o, where, "offset", &offset);
    if (r->ok && std::fabs(offset) > 86400.0) r->fail(where + ".offset", "expected seconds within a day");
    if (r->integer(o, where, "beats_per_bar", &per_bar) && (per_bar < 1 || per_bar > 64))
        r->fail(where + ".beats_per_bar", "expected 1 to 64");
    // Nothing is added to the scene unless the whole block is valid. Past this point all three
    // tracks are written, each with its one key at frame 0.
    if (!r->ok) return;
    const struct {
        const char* name;
        double value;
    } tracks[] = {{BEAT_TRACK_BPM, bpm}, {BEAT_TRACK_OFFSET, offset}, {BEAT_TRACK_PER_BAR, double(per_bar)}};
    for (const auto& t : tracks) {
        ImpScalarTrack track;
        track.name = t.name;
        track.keys.push_back({0, float(t.value)});
        first->tracks.push_back(std::move(track));
    }
}

// tl must already hold its scenes, because the strip's scene is resolved here to an index into
// tl.scenes.
void read_strip(Reader* r, const json& o, const std::string& where, const ImpTimeline& tl, ImpStripSpec* s) {
    if (!r->only_keys(o, where, {"scene", "channel", "start", "end", "source_start"})) return;
    const json* sc = r->find(o, "scene");
    if (!sc) {
        r->fail(where, "missing \"scene\"");
    } else if (sc->is_string()) {
        std::string name = sc->get<std::string>();
        // -1 marks a name not found yet. The loop does not stop at a match, which is harmless for
        // named scenes since imp_read_timeline refuses two of one name.
        s->scene = -1;
        for (size_t i = 0; i < tl.scenes.size(); ++i)
            if (tl.scenes[i].name == name) s->scene = int(i);
        if (s->scene < 0) r->fail(where + ".scene", "no scene is called '" + name + "'");
    } else if (sc->is_number_integer()) {
        const std::string text = sc->dump();
        // The sign is tested first, because a negative number read as uint64_t would wrap. With 3
        // scenes, 0 to 2 pass and 3 is refused.
        if ((!sc->is_number_unsigned() && sc->get<int64_t>() < 0) || sc->get<uint64_t>() >= tl.scenes.size()) {
            r->fail(where + ".scene", "scene index " + text + " is out of range (" +
                                          std::to_string(tl.scenes.size()) + " scenes)");
        } else {
            s->scene = int(sc->get<uint64_t>());
        }
    } else {
        r->fail(where + ".scene", "expected a scene name or index");
    }
    r->integer(o, where, "channel", &s->channel);
    if (!r->integer(o, where, "start", &s->gstart)) r->fail(where, "missing \"start\"");
    if (!r->integer(o, where, "end", &s->gend)) r->fail(where, "missing \"end\"");
    // The end is exclusive, so start 10 with end 10 would be an empty strip and is refused. The ok
    // test avoids comparing values that were not read.
    if (r->ok && s->gend <= s->gstart) r->fail(where, "\"end\" (exclusive) must come after \"start\"");
    s->sstart_given = r->integer(o, where, "source_start", &s->sstart);
}

}  // namespace

// On failure out may be partly filled, so its content counts only when the result is true. The
// order is fixed: the raw text is checked, parsed, tested for repeated keys, then the scenes are
// read before the beat and the strips that refer to them.
bool imp_read_timeline(const std::string& path, ImpTimeline* out) {
    std::vector<uint8_t> text;
    if (!imp_read_input(path, "timeline", &text)) return false;
    if (!imp_json_depth_ok(path, text.data(), text.size())) return false;
    // The JSON reader keeps the last of a key given twice: the first would
    // be lost without a word.
    std::vector<std::set<std::string>> open_objects;
    std::string twice;
    // Keeps one set of keys per object still open, innermost last, so a key clashes only within
    // its own object: two scenes may both have "name", but one scene may not have it twice. Only
    // the first repeat is remembered. Returning true keeps each value in the document.
    json::parser_callback_t keys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) open_objects.emplace_back();
        if (event == json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
        if (event == json::parse_event_t::key && !open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second && twice.empty())
            twice = parsed.get<std::string>();
        return true;
    };
    // The final false turns exceptions off: bad JSON gives a discarded value, which has to be
    // tested before anything is read from it.
    json doc = json::parse(text.begin(), text.end(), keys, false);
    Reader r;
    r.file = path;
    if (doc.is_discarded()) {
        r.fail("timeline", "not valid JSON");
        return false;
    }
    if (!twice.empty()) {
        r.fail("timeline", "key '" + twice + "' is given twice in one object");
        return false;
    }
    // Relative paths are taken from the timeline's own directory: "shots/a.json" gives "shots/".
    // Without a slash, npos + 1 wraps to 0 and the directory is empty, so paths stay relative to
    // the working directory.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    // This also refuses a document that is valid JSON but not an object, such as a bare list.
    if (!r.only_keys(doc, "timeline", {"fps", "music", "frame_start", "frame_end", "scenes", "strips", "beat"}))
        return false;
    double fps;
    if (r.number(doc, "timeline", "fps", &fps)) {
        if (!(fps >= IMP_MIN_FPS && fps <= IMP_MAX_FPS)) r.fail("timeline.fps", "expected a frame rate from 1 to 1000");
        out->fps = float(fps);
    }
    if (r.path(doc, "timeline", "music", &out->music)) out->music = resolve(dir, out->music);
    bool a = r.integer(doc, "timeline", "frame_start", &out->frame_start);
    bool b = r.integer(doc, "timeline", "frame_end", &out->frame_end);
    if (a != b) r.fail("timeline", "give both \"frame_start\" and \"frame_end\", or neither");
    if (a && b && out->frame_end < out->frame_start) r.fail("timeline", "\"frame_end\" is before \"frame_start\"");
    out->range_given = a && b;
    const json* scenes = r.find(doc, "scenes");
    // Returns at once, unlike most checks here, because the code below dereferences the list and
    // the beat needs a first scene.
    if (!scenes || !scenes->is_array() || scenes->empty()) {
        r.fail("timeline.scenes", "expected a list of at least one scene");
        return false;
    }
    if (scenes->size() > IMP_MAX_SCENES) r.fail("timeline.scenes", "more than 16 scenes");
    // Scenes are added in file order, so an index used by a strip is the position in this list.
    // Each name is compared with earlier scenes before its own is added; scenes without a name are
    // exempt and may be several.
    for (size_t i = 0; r.ok && i < scenes->size(); ++i) {
        ImpSceneDesc s;
        const std::string where = "scenes[" + std::to_string(i) + "]";
        read_scene(&r, (*scenes)[i], where, dir, &s);
        // Strips name their scene: two of one name would both be the last.
        for (const ImpSceneDesc& o : out->scenes)
            if (r.ok && !s.name.empty() && o.name == s.name)
                r.fail(where + ".name", "another scene is already called '" + s.name + "'");
        out->scenes.push_back(std::move(s));
    }
    // With ok still true the loop above has read at least one scene, so scenes[0] exists. Running
    // after it also places the beat's tracks behind the scene's own.
    if (const json* beat = r.find(doc, "beat"); beat && r.ok) read_beat(&r, *beat, &out->scenes[0]);
    // Strips are optional: without the key the loop is skipped and out->strips is left as it was.
    const json* strips = r.find(doc, "strips");
    if (strips && !strips->is_array()) r.fail("timeline.strips", "expected a list");
    if (strips && strips->is_array() && strips->size() > IMP_MAX_STRIPS) r.fail("timeline.strips", "more than 64 strips");
    for (size_t i = 0; r.ok && strips && strips->is_array() && i < strips->size(); ++i) {
        ImpStripSpec s;
        read_strip(&r, (*strips)[i], "strips[" + std::to_string(i) + "]", *out, &s);
        out->strips.push_back(s);
    }
    // Failures that did not return early end up here, since ok keeps any of them.
    return r.ok;
}

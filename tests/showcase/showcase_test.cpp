// The built-in demo: the generated files read cleanly with the inspector,
// carry every kind of record and mode the format has, keep their cuts on the
// beat, last as long as the music, and a second run writes the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>  // decoding the music's length

namespace {

using nlohmann::json;

// Two beats a second at 30 frames a second. The timeline test takes frame numbers modulo this, so
// beats fall on 0, 15, 30 and so on.
const int kBeat = 15;  // frames per beat: 120 BPM at 30 fps

// A file that cannot be opened yields an empty string, which callers treat like an empty file.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The files the build generated (target nivra_builtin_demo), with the
// inspector's JSON of the demo; read once per test program.
struct Generated {
    // True only once both files had content and the inspector's output parsed. It says nothing of
    // the inspector's exit status, which has its own check.
    bool ok = false;
    std::string demo, ogg;
    ProcessResult inspect;
    json j;
};

const std::string kBuilt = std::string(NIVRA_BINARY_DIR) + "/builtin";

// `done` is set before any work, so a failed first attempt is remembered too and later tests get
// the same incomplete result without running the inspector again.
const Generated& generated() {
    static Generated g;
    static bool done = false;
    if (done) return g;
    done = true;
    g.demo = read_file(kBuilt + "/scene.demo");
    g.ogg = read_file(kBuilt + "/scene.ogg");
    if (g.demo.empty() || g.ogg.empty()) return g;
    // Standard error is kept apart so that a warning cannot corrupt the JSON, and so that a test
    // can require it to be empty.
    g.inspect = run_process(built_program("tools/inspect/nivra-inspect") + " --json '" + kBuilt + "/scene.demo'", false);
    // With exceptions turned off, malformed text gives a discarded value instead of throwing, and
    // that value decides `ok`.
    g.j = json::parse(g.inspect.out, nullptr, false);
    g.ok = !g.j.is_discarded();
    return g;
}

// Every draw of every scene, with its scene.
void each_draw(const json& j, const std::function<void(const json& scene, const json& draw)>& fn) {
    // On a const json, operator[] needs the key to be present, so this relies on each scene having
    // "draws".
    for (const json& s : j["scenes"])
        for (const json& d : s["draws"]) fn(s, d);
}

bool any_draw(const json& j, const std::function<bool(const json&)>& pred) {
    bool hit = false;
    // Once a draw has matched, the short circuit skips the predicate for the rest, though the walk
    // still visits them.
    each_draw(j, [&](const json&, const json& d) { hit = hit || pred(d); });
    return hit;
}

bool any_scene(const json& j, const std::function<bool(const json&)>& pred) {
    for (const json& s : j["scenes"])
        if (pred(s)) return true;
    return false;
}

// True when at least one of the three components differs from zero, so (0, 0, 0) reads as not set.
bool nonzero3(const json& v) { return v[0].get<float>() != 0 || v[1].get<float>() != 0 || v[2].get<float>() != 0; }

TEST(Showcase, FilesAreSmallEnoughToEmbed) {
    const Generated& g = generated();
    // The inspector's stderr is empty here when a file was missing, because it was never run.
    ASSERT_TRUE(g.ok) << "no generated demo in " << kBuilt << "\n" << g.inspect.err;
    EXPECT_GT(g.ogg.size(), 1000u);
    // The limit is on both files together and is decimal: 20,000,000 bytes.
    EXPECT_LT(g.demo.size() + g.ogg.size(), 20u * 1000 * 1000);
}

TEST(Showcase, InspectorReadsItWithoutAWarning) {
    const Generated& g = generated();
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.inspect.status, 0);
    EXPECT_EQ(g.inspect.err, "") << "the reader complained";
    EXPECT_TRUE(g.j["ok"].get<bool>());
    EXPECT_EQ(g.j["magic"], "DM19");
    // The reader's own lines: none of its complaints.
    for (const json& m : g.j["messages"]) {
        // The search is for case-sensitive substrings, so "mismatched" is caught but "Mismatch" is
        // not.
        std::string line = m.get<std::string>();
        for (const char* bad : {"mismatch", "failed", "exceeded", "out of range", "unknown", "expected"})
            EXPECT_EQ(line.find(bad), std::string::npos) << line;
    }
    for (const json& m : g.j["meshes"]) {
        EXPECT_TRUE(m["read_ok"].get<bool>());
        EXPECT_TRUE(m["hash"]["matches"].get<bool>());
    }
    for (const char* pool : {"textures", "envs"})
        for (const json& t : g.j[pool]) EXPECT_TRUE(t["hash"]["matches"].get<bool>()) << pool;
}

TEST(Showcase, CarriesEveryRecordKindAndMode) {
    const Generated& g = generated();
    ASSERT_TRUE(g.ok);
    const json& j = g.j;
    EXPECT_GE(j["counts"]["scenes"].get<int>(), 4);
    EXPECT_LE(j["counts"]["scenes"].get<int>(), 6);

    // Mesh pool: all three modes; shape keys that blend and one without faces;
    // vertex animation with one row per frame and with a longer step.
    std::set<int> modes, steps;
    bool empty_key = false, kept_vertices = false;
    for (const json& m : j["meshes"]) {
        modes.insert(m["mode"].get<int>());
        for (const json& k : m["keys"]) {
            // A key without vertices counts only in a mode 1 mesh, while retained CPU vertices
            // count in any mode.
            empty_key = empty_key || (m["mode"] == 1 && k["vertex_count"] == 0);
            kept_vertices = kept_vertices || k["cpu_vertex_count"].get<int>() > 0;
        }
        // The member is optional, and reading an absent key from a const json is not allowed,
        // hence the test first.
        if (m.contains("vat")) steps.insert(m["vat"]["frame_step"].get<int>());
    }
    // Set equality works both ways: a missing mode fails, and so does a fourth one.
    EXPECT_EQ(modes, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(empty_key);
    EXPECT_TRUE(kept_vertices);
    // Steps {1, 4} pass; {1} lacks a longer step and {2, 4} lacks the one-row-per-frame case.
    EXPECT_TRUE(steps.count(1) && steps.size() >= 2);

    // Texture records: both filters, the three wraps, colour and data images.
    std::set<int> filters, wraps, non_color;
    for (const json& t : j["textures"]) {
        // Folded to a yes or no: filter 1 gives 1 and any other value gives 0. The wrap below is
        // stored as it is, so an unexpected value there would fail the comparison.
        filters.insert(t["filter"].get<int>() == 1);
        wraps.insert(t["wrap"].get<int>());
        non_color.insert(t["non_color"].get<int>() != 0);
    }
    EXPECT_EQ(filters, (std::set<int>{0, 1}));
    EXPECT_EQ(wraps, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(non_color, (std::set<int>{0, 1}));

    // Environment maps: two or three 12-bit skies.
    EXPECT_GE(j["envs"].size(), 2u);
    EXPECT_LE(j["envs"].size(), 3u);
    for (const json& e : j["envs"]) EXPECT_EQ(e["image"]["depth"], 12);

    // Materials and per-draw animation, each at least once.
    struct Case {
        const char* what;
        std::function<bool(const json&)> pred;
    };
    // Each entry needs one matching draw anywhere in the demo, and different draws may satisfy
    // different entries. A single key does not count as animation, hence the `> 1` tests. The sign
    // of normal_tex picks the kind of map: 0 and up is tangent-space, -2 and down is object-space,
    // and -1 matches neither.
    const Case draws[] = {
        {"mesh texture coordinates", [](const json& d) { return d["material"]["uv_mode"] == 0; }},
        {"window coordinates", [](const json& d) { return d["material"]["uv_mode"] == 1; }},
        {"triplanar projection",
         [](const json& d) {
             // Both side textures must be on the same draw; two draws with one each would not do.
             return d["material"]["uv_mode"] == 2 && d["material"]["triplanar_xz_tex"].get<int>() >= 0 &&
                    d["material"]["triplanar_yz_tex"].get<int>() >= 0;
         }},
        {"base colour map", [](const json& d) { return d["material"]["tex"].get<int>() >= 0; }},
        {"tangent-space normal map", [](const json& d) { return d["material"]["normal_tex"].get<int>() >= 0; }},
        {"object-space normal map", [](const json& d) { return d["material"]["normal_tex"].get<int>() <= -2; }},
        {"metallic map", [](const json& d) { return d["material"]["metallic_tex"].get<int>() >= 0; }},
        {"roughness map", [](const json& d) { return d["material"]["roughness_tex"].get<int>() >= 0; }},
        {"reflection normal", [](const json& d) { return d["material"]["reflection_normal"] == 1; }},
        {"colour keys", [](const json& d) { return d["color_keys"].size() > 1; }},
        {"visibility keys", [](const json& d) { return !d["vis"].empty(); }},
        {"object driver", [](const json& d) { return !d["driver"].is_null(); }},
        {"offset matrix", [](const json& d) { return !d["offset_matrix"].is_null() && !d["follows_camera"]; }},
        {"follows the camera", [](const json& d) { return d["follows_camera"].get<bool>(); }},
        {"scalar-track set", [](const json& d) { return !d["scalars"].empty(); }},
        {"shape keys", [](const json& d) { return d["geom_keys"].size() > 1; }},
        {"vertex animation", [](const json& d) { return d["vat"]["frame_count"].get<int>() > 0; }},
        {"keyed transform", [](const json& d) { return d["keys"].size() > 1; }},
    };
    for (const Case& c : draws) EXPECT_TRUE(any_draw(j, c.pred)) << c.what;

    // A crowd: hundreds of draws sharing one pool entry.
    std::map<int, int> users;
    // Indexing creates a missing count at zero before the increment. Draws are counted per mesh
    // index across all scenes together.
    each_draw(j, [&](const json&, const json& d) { users[d["mesh"].get<int>()]++; });
    int most = 0;
    for (auto& u : users) most = u.second > most ? u.second : most;
    EXPECT_GE(most, 300);

    // Works like the draw table, but per scene. The point light entry looks only at the scene's
    // first light, so that is the one that has to be animated.
    const Case scenes[] = {
        {"keyed camera", [](const json& s) { return s["camera"]["keys"].size() > 1 && s["camera"]["driver"].is_null(); }},
        {"camera driver", [](const json& s) { return !s["camera"]["driver"].is_null(); }},
        {"orthographic camera", [](const json& s) { return s["camera"]["ortho"].get<bool>(); }},
        {"field-of-view keys", [](const json& s) { return !s["camera"]["fov_keys"].empty(); }},
        {"camera cuts", [](const json& s) { return !s["camera"]["cuts"].empty(); }},
        {"point lights", [](const json& s) { return !s["lights"].empty() && s["lights"][0]["keys"].size() > 1; }},
        {"a sun", [](const json& s) { return nonzero3(s["environment"]["sun_dir"]); }},
        {"motion blur", [](const json& s) { return s["motion_blur"]["enabled"].get<bool>(); }},
        {"background apart from lighting",
         [](const json& s) {
             // Nulls are ruled out first; otherwise a scene with only one of the two maps would
             // pass as having different ones.
             const json& e = s["environment"];
             return !e["light_env"].is_null() && !e["bg_env"].is_null() && e["light_env"] != e["bg_env"];
         }},
        {"background transform", [](const json& s) { return nonzero3(s["environment"]["bg_transform"]); }},
        {"lighting transform", [](const json& s) { return nonzero3(s["environment"]["light_transform"]); }},
        {"sky fading in",
         [](const json& s) {
             // Finds the track by name and looks at its first key only, so the strength must start
             // at exactly zero rather than dip to it later.
             for (const json& t : s["scalars"])
                 if (t["name"] == "env_bg_strength" && t["keys"][0]["value"].get<float>() == 0.0f) return true;
             return false;
         }},
    };
    for (const Case& c : scenes) EXPECT_TRUE(any_scene(j, c.pred)) << c.what;
}

TEST(Showcase, TimelineOverlapsChannelsAndCutsOnTheBeat) {
    const Generated& g = generated();
    ASSERT_TRUE(g.ok);
    const json& j = g.j;
    const json& strips = j["strips"];
    // Both ends are inclusive, hence the + 1: frames 0 to 1799 are 1800 frames, or 60 seconds at
    // 30 fps.
    const int frames = j["frame_end"].get<int>() - j["frame_start"].get<int>() + 1;
    EXPECT_NEAR(frames / j["fps"].get<double>(), 60.0, 6.0);
    std::set<int> channels;
    bool mid_scene = false, overlap = false;
    for (size_t a = 0; a < strips.size(); a++) {
        const json& s = strips[a];
        channels.insert(s["channel"].get<int>());
        const json& scene = j["scenes"][s["scene"].get<size_t>()];
        // `gend` is exclusive, hence the - 1. A strip with sstart 10, gstart 30 and gend 60 shows
        // local frames 10 to 39.
        int local_first = s["sstart"].get<int>(), local_last = local_first + s["gend"].get<int>() - s["gstart"].get<int>() - 1;
        // Remembers whether some strip starts later than its scene's own first frame, which is
        // required after the loop.
        mid_scene = mid_scene || local_first > scene["frame_start"].get<int>();
        // A strip shows only frames its scene has.
        EXPECT_GE(local_first, scene["frame_start"].get<int>()) << "strip " << a;
        EXPECT_LE(local_last, scene["frame_end"].get<int>()) << "strip " << a;
        EXPECT_EQ(s["gstart"].get<int>() % kBeat, 0) << "strip " << a;
        EXPECT_EQ(s["gend"].get<int>() % kBeat, 0) << "strip " << a;
        // Two half-open ranges meet when each starts before the other ends: [0, 60) and [45, 90)
        // overlap, [0, 60) and [60, 90) only touch. Strips on the same channel are left out.
        for (size_t b = 0; b < strips.size(); b++)
            overlap = overlap || (b != a && strips[b]["channel"] != s["channel"] &&
                                  strips[b]["gstart"].get<int>() < s["gend"].get<int>() &&
                                  s["gstart"].get<int>() < strips[b]["gend"].get<int>());
        // Every cut a strip shows falls on a beat of the timeline.
        for (const json& c : scene["camera"]["cuts"]) {
            int local = c["frame"].get<int>();
            // A cut outside the strip's window is never shown through this strip, so it need not
            // fall on a beat.
            if (local < local_first || local > local_last) continue;
            // Moves the cut from scene time to timeline time: with sstart 10 and gstart 30, a cut
            // at local frame 25 lands on 45, the third beat.
            int global = s["gstart"].get<int>() + local - local_first;
            EXPECT_EQ(global % kBeat, 0) << "cut " << c["name"] << " of strip " << a;
        }
    }
    EXPECT_GE(channels.size(), 2u);
    EXPECT_TRUE(mid_scene);
    EXPECT_TRUE(overlap);
    // The strips cover the whole timeline without a gap.
    for (int f = j["frame_start"].get<int>(); f <= j["frame_end"].get<int>(); f++) {
        bool covered = false;
        for (const json& s : strips) covered = covered || (s["gstart"].get<int>() <= f && f < s["gend"].get<int>());
        // Stops at the first uncovered frame, so a long gap gives one failure instead of one for
        // each frame.
        ASSERT_TRUE(covered) << "frame " << f;
    }
}

TEST(Showcase, MusicLastsAsLongAsTheDemo) {
    const Generated& g = generated();
    ASSERT_TRUE(g.ok);
    int err = 0;
    // The decoder reads straight from the string's memory, which lives in the shared static result
    // and so outlasts the handle.
    stb_vorbis* v = stb_vorbis_open_memory((const unsigned char*)g.ogg.data(), (int)g.ogg.size(), &err, nullptr);
    ASSERT_NE(v, nullptr) << "stb_vorbis error " << err;
    stb_vorbis_info info = stb_vorbis_get_info(v);
    // The length has to be asked for before the close, which frees the decoder.
    double seconds = stb_vorbis_stream_length_in_seconds(v);
    stb_vorbis_close(v);
    EXPECT_EQ(info.channels, 2);
    const double demo_seconds = (g.j["frame_end"].get<int>() - g.j["frame_start"].get<int>() + 1) / g.j["fps"].get<double>();
    // The tolerance of 0.05 seconds is one and a half frames at 30 fps.
    EXPECT_NEAR(seconds, demo_seconds, 0.05);
}

TEST(Showcase, SecondRunWritesTheSameBytes) {
    // The build ran the generator once; a second run, here, must reproduce
    // both files byte for byte.
    const Generated& g = generated();
    ASSERT_TRUE(g.ok);
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/nivra_showcase_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Writing to a separate directory leaves the build's own files as they are for other tests.
    ProcessResult r = run_process(built_program("tools/showcase/nivra-showcase") + " '" + dir + "'", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Both files are read into memory before the directory is deleted, so the comparisons below
    // need nothing on disk.
    const std::string demo = read_file(dir + "/scene.demo"), ogg = read_file(dir + "/scene.ogg");
    (void)!system(("rm -rf '" + dir + "'").c_str());
    EXPECT_EQ(demo.size(), g.demo.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files; the size
    // check before it gives a readable first clue.
    EXPECT_TRUE(demo == g.demo) << "scene.demo differs between runs";
    EXPECT_EQ(ogg.size(), g.ogg.size());
    EXPECT_TRUE(ogg == g.ogg) << "scene.ogg differs between runs";
}

}  // namespace

// Timeline files: two scenes from two glTF files, overlapping strips on two
// channels, camera cuts, a scalar track, motion blur, an environment map and
// the music placed beside the output.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <fstream>

#include "audio/ogg_fixture.h"
#include "import_fixture.h"
#include "mathutil/mathutil.h"
#include "nivra_api/api_beat.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

// The 96 floats cycle through 0, 0.25 and so on up to 1.5, so the map is neither black nor
// uniform. stbi_write_hdr returns 0 on failure. The ASSERT leaves this helper, not the test that
// called it, which is why it has to return void.
void write_hdr(const std::string& path) {
    std::vector<float> rgb(8 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = 0.25f * float(i % 7);
    ASSERT_NE(stbi_write_hdr(path.c_str(), 8, 4, 3, rgb.data()), 0);
}

// Binary mode keeps the bytes as stored, which the comparison with the encoded music needs. A file
// that cannot be opened reads as an empty string, so a missing copy shows up as a mismatch.
std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The first strip names its scene and the second gives an index, so both ways of referring to one
// are covered. Strip ends are exclusive: 0 to 48 and 40 to 72 share frames 40 to 47, on different
// channels.
const char kTimeline[] = R"({
  "fps": 24,
  "music": "track.ogg",
  "beat": {"bpm": 128, "offset": 0.25, "beats_per_bar": 3},
  "scenes": [
    {"name": "intro", "gltf": "box.glb", "env": "sky.hdr", "frame_start": 0, "frame_end": 47,
     "tracks": {"env_bg_strength": [[0, 0.0], [24, 1.0]]},
     "motion_blur": {"enabled": true, "steps": 12, "shutter": 0.25, "position": "end",
                     "bleed_bias": 0.1, "max_pixels": 32}},
    {"name": "shots", "gltf": "cams.gltf", "frame_start": 0, "frame_end": 40,
     "cuts": [{"frame": 0, "camera": "Cam"}, {"frame": 10, "camera": "Side"}]}
  ],
  "strips": [
    {"scene": "intro", "channel": 1, "start": 0, "end": 48},
    {"scene": 1, "channel": 2, "start": 40, "end": 72, "source_start": 0}
  ]
})";

TEST(ImportTimeline, TwoScenesOverlappingStripsCutsAndMusic) {
    std::string dir = import_temp_dir();
    textured_box().write_glb(dir + "/box.glb");
    camera_and_lights().write_gltf(dir + "/cams.gltf");
    write_hdr(dir + "/sky.hdr");
    const std::vector<uint8_t> music = ogg_encode(pcm_sine(4410, 2, 44100, 440.0), 2, 44100);
    write_text(dir + "/track.ogg", std::string(music.begin(), music.end()));
    write_text(dir + "/demo.json", kTimeline);
    std::string out = dir + "/out/scene.demo";
    // The output goes to a directory of its own, so the music found there must have been put there
    // by the import. The single quotes keep a path with spaces in one piece for the shell.
    ASSERT_EQ(system(("mkdir -p '" + dir + "/out'").c_str()), 0);
    ProcessResult run = run_import(dir + "/demo.json -o " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    // The music takes the output's name, scene.ogg for scene.demo, and must match the source byte
    // for byte: encoding it again would fail here.
    EXPECT_EQ(read_all(dir + "/out/scene.ogg"), std::string(music.begin(), music.end()));

    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(out, &ld));
    const Demo& d = *ld.demo;
    EXPECT_FLOAT_EQ(d.fps, 24.0f);
    EXPECT_EQ(d.frame_start, 0);
    // The last strip ends at 72, exclusive, so the last frame is 71.
    EXPECT_EQ(d.frame_end, 71);
    ASSERT_EQ(d.scene_count, 2);
    EXPECT_STREQ(d.scenes[0].name, "intro");
    EXPECT_STREQ(d.scenes[1].name, "shots");
    ASSERT_EQ(d.strip_count, 2);
    // Columns are scene, channel, start, end and source start. The name "intro" must have become
    // index 0, and the first strip, which gives no source_start, must get 0.
    const int want[2][5] = {{0, 1, 0, 48, 0}, {1, 2, 40, 72, 0}};
    for (int i = 0; i < 2; ++i) {
        const Strip& s = d.strips[i];
        EXPECT_EQ(s.scene, want[i][0]);
        EXPECT_EQ(s.channel, want[i][1]);
        EXPECT_EQ(s.gstart, want[i][2]);
        EXPECT_EQ(s.gend, want[i][3]);
        EXPECT_EQ(s.sstart, want[i][4]);
    }

    const Scene& intro = d.scenes[0];
    EXPECT_EQ(intro.frame_end, 47);
    // Halfway between the keys (0, 0.0) and (24, 1.0) the value is 0.5. The fallback of 1.0
    // differs from that, so a lost track fails.
    EXPECT_FLOAT_EQ(scene_scalar_eval(&intro, "env_bg_strength", 1.0f, 12.0f), 0.5f);
    // The beat grid rides on the first scene, and the player takes it over
    // any grid found in the music.
    BeatGrid detected;
    // Tempo, offset and beats per bar all differ from the timeline's 128, 0.25 and 3, so the
    // values read back show which grid won.
    beat_grid_make(100.0, 0.0, 4, BEAT_SOURCE_DETECTED, &detected);
    nivra_api_set_detected_beats(&detected);
    nivra_api_set_demo(ld.demo);
    double bpm = 0, first = 0, beat = 0, bar = 0;
    int per_bar = 0;
    EXPECT_EQ(nivra_beat_grid(&bpm, &first, &per_bar), BEAT_SOURCE_TIMELINE);
    EXPECT_FLOAT_EQ(bpm, 128.0);
    EXPECT_FLOAT_EQ(first, 0.25);
    EXPECT_EQ(per_bar, 3);
    // Frame 24 is 1 s of music: 0.75 s after the first beat, 1.6 beats.
    EXPECT_EQ(nivra_beat_at(24.0f, &beat, &bar), BEAT_SOURCE_TIMELINE);
    EXPECT_NEAR(beat, 1.6, 1e-6);
    // Three beats to the bar: 1.6 beats are about 0.533 of a bar.
    EXPECT_NEAR(bar, 1.6 / 3, 1e-6);
    // The demo and the detected grid are locals of this test, while the API's state outlives it.
    // Both are cleared so that nothing later in the process reads them through it.
    nivra_api_set_demo(nullptr);
    nivra_api_set_detected_beats(nullptr);
    // The second scene carries no beat track, so the fallback of -1 comes back.
    EXPECT_FLOAT_EQ(scene_scalar_eval(&d.scenes[1], "beat_bpm", -1.0f, 0.0f), -1.0f);
    EXPECT_EQ(intro.mb_enabled, 1);
    EXPECT_EQ(intro.mb_steps, 12);
    EXPECT_FLOAT_EQ(intro.mb_shutter, 0.25f);
    // Position "end" is stored as 2.
    EXPECT_EQ(intro.mb_position, 2);
    EXPECT_FLOAT_EQ(intro.mb_max_pixels, 32.0f);
    ASSERT_EQ(d.env_count, 1);
    ASSERT_EQ(ld.env_sizes.size(), 1u);
    EXPECT_GT(ld.env_sizes[0], 0u);
    EXPECT_EQ(d.scenes[1].light_count, 1);

    // Cuts: "Cam" until frame 10, "Side" from there, with no sweep between.
    const Scene& shots = d.scenes[1];
    ASSERT_EQ(shots.cut_count, 2);
    EXPECT_EQ(shots.cut_frames[1], 10);
    EXPECT_STREQ(shots.cut_names[1], "Side");
    // The expected poses are built in glTF's Y-up axes, then turned into the scene's by mat_y_up
    // on the left. Side stands at x = 5 and is turned 90 degrees about Y, so it looks along -X,
    // back towards the origin.
    Mat cam = mat_mul(mat_y_up(), mat_translate(0, 1, 5));
    Mat side = mat_mul(mat_y_up(), mat_mul(mat_translate(5, 1, 0), mat_rotate(M_PI / 2, 0, 1, 0)));
    const struct {
        float frame;
        const Mat* camera;
    } at[] = {{0, &cam}, {9, &cam}, {9.5f, &cam}, {10, &side}, {40, &side}};
    for (const auto& a : at) {
        float v[16];
        scene_cam_matrix(&shots, a.frame, v);
        // A view matrix is the inverse of the camera's pose. The rigid inverse is enough because
        // the poses hold rotation and translation, no scale.
        Mat want_view = mat_inverse_rigid(*a.camera);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(v[k], want_view[size_t(k)], 2e-3) << "frame " << a.frame;
    }
    // The two cameras differ in field of view: it switches at the cut too.
    EXPECT_FLOAT_EQ(scene_cam_fov_at(&shots, 9.5f), 0.7f);
    EXPECT_FLOAT_EQ(scene_cam_fov_at(&shots, 10.0f), 0.9f);
}

}  // namespace

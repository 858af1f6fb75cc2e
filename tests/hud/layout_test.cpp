// The HUD's numbers as pure functions: lanes, scales, time codes, labels,
// waveform columns, the parameter tables.
#include <gtest/gtest.h>

#include "hud/script_eval.h"

namespace {

// expr is a Lua expression and expect is the text tostring() gives for its value, so numbers,
// booleans and nil are all compared as strings.
struct Case {
    const char* expr;
    const char* expect;
};

void run_cases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // With "return " in front only an expression fits; a row that needs statements wraps them
        // in a function called on the spot. EXPECT_EQ lets the loop go on after a failure, and the
        // printed expression identifies the row.
        EXPECT_EQ(script_eval(std::string("return ") + cases[i].expr), cases[i].expect) << cases[i].expr;
    }
}

// The count comes from sizeof, so the argument must be the array itself, not a pointer to it.
#define RUN(cases) run_cases(cases, sizeof(cases) / sizeof(cases[0]))

// The single %s takes the arguments of hud.layout. The concat order fixes the order of the ten
// numbers in the expected strings.
const char* LANES =
    "local L = hud.layout(%s) "
    "return table.concat({L.scale, L.wave_y, L.wave_h, L.marker_y, L.marker_h, "
    "L.strip_y, L.strip_h, L.text_y, L.text_h, L.height}, ' ')";

// size is pasted in as source text, such as "1920, 1080", and so becomes two Lua arguments.
// snprintf would cut a program longer than the buffer without an error.
std::string lanes(const char* size) {
    char code[512];
    snprintf(code, sizeof code, LANES, size);
    return script_eval(code);
}

// Lanes stack with gaps of 3 pixels. At height 1080 the waveform ends at 32 + 77, so the markers
// start at 112, the strips at 112 + 6 + 3 = 121 and the text at 121 + 14 + 3 = 138.
TEST(HudLayout, LanesFollowTheWindowHeight) {
    struct L {
        const char* size;
        const char* expect;  // scale, wave y/h, marker y/h, strip y/h, text y/h, height
    };
    // Heights 200 and 0 give the same lanes, with the waveform at its lower limit of 40. Heights
    // 2160 and 6000 both stop at 140, though the scale still grows from 8 to 9.
    const L cases[] = {
        {"1920, 1080", "4 32 77 112 6 121 14 138 26 135"},
        {"3840, 2160", "8 32 140 175 10 188 26 217 46 234"},
        {"640, 200", "4 32 40 75 6 84 14 101 26 98"},
        {"800, 6000", "9 32 140 175 11 189 29 221 51 243"},
        {"0, 0", "4 32 40 75 6 84 14 101 26 98"},
    };
    for (const L& c : cases) EXPECT_EQ(lanes(c.size), c.expect) << c.size;
}

// Arguments are frame, first frame and rate; the part after the plus counts from 1. Frame 25 at 24
// is one second and one frame, hence 00:01+02. Frames round to the nearest (10.4 to 10, 10.5 to
// 11), frames before the start count as the start, 29.97 counts as 30 and a rate of 0 as 1.
TEST(HudLayout, TimeCodes) {
    const Case cases[] = {
        {"hud.time_code(25, 0, 24)", "00:01+02"},
        {"hud.time_code(0, 0, 24)", "00:00+01"},
        {"hud.time_code(23, 0, 24)", "00:00+24"},
        {"hud.time_code(24 * 61 + 5, 0, 24)", "01:01+06"},
        {"hud.time_code(10.4, 0, 24)", "00:00+11"},
        {"hud.time_code(10.5, 0, 24)", "00:00+12"},
        {"hud.time_code(1100, 1000, 25)", "00:04+01"},
        {"hud.time_code(-50, 0, 24)", "00:00+01"},
        {"hud.time_code(30, 0, 29.97)", "00:01+01"},
        {"hud.time_code(3, 0, 0)", "00:03+01"},
    };
    RUN(cases);
}

// Seven characters always; a rate below 10 keeps its first decimal.
TEST(HudLayout, FrameRateText) {
    // 9.96 would round to "10.0 FPS", eight characters, so it takes the padded whole-number form
    // instead. Rates above 999 and below 0 are held at those ends to keep the width.
    const Case cases[] = {
        {"hud.fps_text(0)", "0.0 FPS"},
        {"hud.fps_text(0.5)", "0.5 FPS"},
        {"hud.fps_text(0.04)", "0.0 FPS"},
        {"hud.fps_text(9.94)", "9.9 FPS"},
        {"hud.fps_text(9.96)", " 10 FPS"},
        {"hud.fps_text(59.6)", " 60 FPS"},
        {"hud.fps_text(144)", "144 FPS"},
        {"hud.fps_text(5000)", "999 FPS"},
        {"hud.fps_text(-3)", "0.0 FPS"},
    };
    RUN(cases);
}

// An empty or nil name falls back to SCN and the index. Longer names are cut to 15 characters,
// even where that leaves a space at the end.
TEST(HudLayout, SceneLabels) {
    const Case cases[] = {
        {"hud.scene_label('', 3)", "SCN3"},
        {"hud.scene_label(nil, 12)", "SCN12"},
        {"hud.scene_label('intro', 1)", "intro"},
        {"hud.scene_label('a scene with a long name', 0)", "a scene with a "},
    };
    RUN(cases);
}

// Arguments are column, width and number of values: column 960 of 1920 lands on value 256 of 512.
// Columns outside the window give the first or last value, so the index stays inside the buffer.
TEST(HudLayout, WaveformColumnsClampToTheBuffer) {
    const Case cases[] = {
        {"hud.wave_index(0, 1920, 512)", "0"},
        {"hud.wave_index(1919, 1920, 512)", "511"},
        {"hud.wave_index(960, 1920, 512)", "256"},
        {"hud.wave_index(2500, 1920, 512)", "511"},
        {"hud.wave_index(-4, 1920, 512)", "0"},
        {"hud.wave_index(0, 1, 512)", "0"},
        {"hud.wave_index(700, 1920, 1)", "0"},
    };
    RUN(cases);
}

// The count is in spans of two floats each, so 300 spans need 600 floats and the 256 kept end at
// s[511]. A nil pointer or a negative count leaves no spans.
TEST(HudLayout, FlashSpanUploadKeepsAtMost256Spans) {
    const Case cases[] = {
        {"(function() local a = ffi.new('float[600]') for i = 0, 599 do a[i] = i end "
         "hud.upload_flash_spans(a, 300) local s, n = hud.flash_spans() "
         "return n .. ' ' .. s[0] .. ' ' .. s[511] end)()",
         "256 0 511"},
        {"(function() local a = ffi.new('float[2]', 10, 20) hud.upload_flash_spans(a, 1) "
         "local s, n = hud.flash_spans() return n .. ' ' .. s[0] .. ' ' .. s[1] end)()",
         "1 10 20"},
        {"(function() hud.upload_flash_spans(nil, 3) return select(2, hud.flash_spans()) end)()", "0"},
        {"(function() local a = ffi.new('float[2]') hud.upload_flash_spans(a, -1) "
         "return select(2, hud.flash_spans()) end)()",
         "0"},
    };
    RUN(cases);
}

// Here the count is in single floats: w[1023] is the last one kept out of 2000, and a count of 3
// leaves the fourth float out.
TEST(HudLayout, WaveformUploadKeepsAtMost1024Values) {
    const Case cases[] = {
        {"(function() local a = ffi.new('float[2000]') for i = 0, 1999 do a[i] = i end "
         "hud.upload_waveform(a, 2000) local w, n = hud.waveform() "
         "return n .. ' ' .. w[0] .. ' ' .. w[1023] end)()",
         "1024 0 1023"},
        {"(function() local a = ffi.new('float[4]', 0.5, 0.25, 1, 0) hud.upload_waveform(a, 3) "
         "local w, n = hud.waveform() return n .. ' ' .. w[0] .. ' ' .. w[2] end)()",
         "3 0.5 1"},
        {"(function() local a = ffi.new('float[4]') hud.upload_waveform(a, -5) "
         "return select(2, hud.waveform()) end)()",
         "0"},
        {"(function() hud.upload_waveform(nil, 10) return select(2, hud.waveform()) end)()", "0"},
    };
    RUN(cases);
}

// strip_span returns a column and a width, not an end: frames 1000 to 1012 in a 240-frame timeline
// starting at 1000 give 12 / 240 * 1920 = 96 columns from 0. An empty strip still gets one column.
// frame_column holds frames outside the range at the first or last column.
TEST(HudLayout, TimelineColumns) {
    const Case cases[] = {
        {"table.concat({hud.strip_span(0, 100, 0, 200, 1000)}, ' ')", "0 500"},
        {"table.concat({hud.strip_span(100, 200, 0, 200, 1000)}, ' ')", "500 500"},
        {"table.concat({hud.strip_span(10, 10, 0, 1000, 100)}, ' ')", "1 1"},
        {"table.concat({hud.strip_span(1000, 1012, 1000, 240, 1920)}, ' ')", "0 96"},
        {"hud.frame_column(50, 0, 100, 1001)", "500"},
        {"hud.frame_column(-20, 0, 100, 1001)", "0"},
        {"hud.frame_column(500, 0, 100, 1001)", "1000"},
        {"table.concat({hud.refresh_scales(1080)}, ' ')", "12 16"},
        {"table.concat({hud.refresh_scales(720)}, ' ')", "8 12"},
        {"table.concat({hud.refresh_scales(200)}, ' ')", "4 6"},
    };
    RUN(cases);
}

// Picks the cut with the greatest frame not after the current one, counted from 1, and the first
// of equal frames. Before all cuts it takes the earliest by frame, not by position: {40, 20, 30}
// at 0 gives 2.
TEST(HudLayout, CameraOnScreen) {
    const Case cases[] = {
        {"hud.current_cut({10, 50, 50, 90}, 5)", "1"},
        {"hud.current_cut({10, 50, 50, 90}, 50)", "2"},
        {"hud.current_cut({10, 50, 50, 90}, 89.9)", "2"},
        {"hud.current_cut({10, 50, 50, 90}, 100)", "4"},
        {"hud.current_cut({40, 20, 30}, 0)", "2"},
        {"hud.current_cut({}, 10)", "nil"},
    };
    RUN(cases);
}

// At frame 60 strips 1 and 3 both lie on scene 1 and the later one wins; strip 2 covers the frame
// but belongs to scene 0. The end frame is exclusive, so a strip ending at 100 is not active at
// 100.
TEST(HudLayout, ActiveStripIsTheLastOnTheActiveScene) {
    const Case cases[] = {
        {"hud.active_strip{frame = 60, active_scene_idx = 1, strips = {"
         "{global_start = 0, global_end = 100, scene_index = 1},"
         "{global_start = 50, global_end = 150, scene_index = 0},"
         "{global_start = 40, global_end = 80, scene_index = 1}}}",
         "3"},
        {"hud.active_strip{frame = 100, active_scene_idx = 1, strips = {"
         "{global_start = 0, global_end = 100, scene_index = 1}}}",
         "nil"},
        {"hud.active_strip{frame = 10, active_scene_idx = -1, strips = {}}", "nil"},
    };
    RUN(cases);
}

// A glyph is five rows of three bits with the high bit on the left: 'A' is 010, 101, 111, 101,
// 101. The == compares tables by identity, so 'a' must return the very table of 'A'. Adding a
// glyph changes the final count.
TEST(HudFont, GlyphsAndCase) {
    const Case cases[] = {
        {"table.concat(hud.glyph(string.byte('A')), ' ')", "2 5 7 5 5"},
        {"hud.glyph(string.byte('a')) == hud.glyph(string.byte('A'))", "true"},
        {"table.concat(hud.glyph(string.byte('0')), ' ')", "2 5 5 5 2"},
        {"table.concat(hud.glyph(string.byte('@')), ' ')", "3 5 7 4 3"},
        {"table.concat(hud.glyph(string.byte('Z')), ' ')", "7 1 2 4 7"},
        {"hud.glyph(string.byte('['))", "nil"},
        {"hud.glyph(string.byte('~'))", "nil"},
        {"(function() local n = 0 for c = 0, 255 do if hud.FONT[c] then n = n + 1 end end return n end)()",
         "59"},
    };
    RUN(cases);
}

// Parameter and pair indices count from 0, while the printed pair number counts from 1. An index
// out of range reads as 0 or "?". reset_params must refill the existing hud.params, because a
// reference taken earlier has to see the defaults.
TEST(HudParams, TablesAndDefaults) {
    const Case cases[] = {
        {"(function() local t = {} for i = 0, 8 do t[#t + 1] = hud.get_param(i) end "
         "return table.concat(t, ' ') end)()",
         "1 1 1 1 1 1 0 1 1"},
        {"hud.get_param(9)", "0"},
        {"hud.get_param(-1)", "0"},
        {"hud.param_name(6)", "roughness_bias"},
        {"hud.param_name(9)", "?"},
        {"hud.pair_name(4)", "5: X=env_bg_exposure Y=exposure"},
        {"table.concat(hud.param_pairs[3], ' ')", "6 8"},
        {"table.concat(hud.param_ranges[0], ' ')", "0.05 3"},
        {"table.concat(hud.param_ranges[6], ' ')", "-0.5 0.5"},
        {"(function() local p = hud.params hud.set_param(0, 2.5) hud.set_param(3, 0.1) "
         "hud.reset_params() return tostring(p == hud.params) .. ' ' .. p[0] .. ' ' .. p[3] end)()",
         "true 1 1"},
    };
    RUN(cases);
}

}  // namespace

// Every text of the HUD with the longest names, paused, with statistics and
// an error line: inside the window and no two boxes overlapping at the sizes
// artists use. What gives way at the small sizes follows the stated order
// (camera cut, scene cut, camera dropped; the statistics line shortened).
TEST(HudLayout, TextsFitTheWindow) {
    // Checks each box against the window and each pair of boxes once. Any offender is named after
    // the usual list, so the comparison fails and its message shows the culprits.
    const char* const code =
        "local L = hud.layout(%s, {time = '12:34+05', scene = 'a long scene na', "
        "camera = 'camera_with_lon', fps = '999 FPS', paused = true, "
        "stats = {4096, 4096, 4096, 4096, 4096, 4096}, "
        "message = 'mesh.frag:123: error: syntax error, unexpected identifier'}) "
        "local B, out, bad = L.boxes, {}, {} "
        "for i = 1, #B do local b = B[i] "
        "  if b.x < 0 or b.y < 0 or b.x + b.w > L.w or b.y + b.h > L.h then bad[#bad + 1] = b.name end "
        "  for j = i + 1, #B do if hud.overlap(b, B[j]) then bad[#bad + 1] = b.name .. '/' .. B[j].name end end "
        "  out[#out + 1] = b.name .. '=' .. #b.text end "
        "return table.concat(out, ' ') .. (#bad > 0 and (' overlap or outside: ' .. table.concat(bad, ' ')) or '')";
    struct C {
        const char* size;
        const char* expect;  // box=characters, in layout order
    };
    // The full message has 57 characters and both names have 15. At 640 the camera is gone, the
    // scene is cut to 8 and the message to 39; at 960 only the statistics line is shorter than its
    // 66.
    const C cases[] = {
        {"640, 360", "message=39 time=8 scene=8 paused=6 fps=7 stats=34"},
        {"960, 540", "message=57 time=8 scene=15 camera=15 paused=6 fps=7 stats=53"},
        {"1920, 1080", "message=57 time=8 scene=15 camera=15 paused=6 fps=7 stats=66"},
        {"3840, 2160", "message=57 time=8 scene=15 camera=15 paused=6 fps=7 stats=66"},
    };
    for (const C& c : cases) {
        char buf[1200];
        snprintf(buf, sizeof buf, code, c.size);
        EXPECT_EQ(script_eval(buf), c.expect) << c.size;
    }
}

// A development run held at the end of the music says so where PAUSED goes.
TEST(HudLayout, AtTheEndReplacesPaused) {
    // at_end changes the text only while paused is set; without it there is no box, hence the "-".
    // Both texts start at column 848.
    const char* const code =
        "local out = {} "
        "for _, f in ipairs({{paused = true}, {paused = true, at_end = true}, {paused = false, at_end = true}}) do "
        "  local L = hud.layout(960, 540, {time = '00:02+00', paused = f.paused, at_end = f.at_end}) "
        "  local t = '-' "
        "  for _, b in ipairs(L.boxes) do if b.name == 'paused' then t = b.text .. '@' .. b.x end end "
        "  out[#out + 1] = t "
        "end "
        "return table.concat(out, ' ')";
    EXPECT_EQ(script_eval(code), "PAUSED@848 AT END@848 -");
}

TEST(HudLayout, ErrorLineNamesFileAndLine) {
    // Directories are dropped from the path, and for a module loading error the first line goes
    // too, leaving the line that says where it failed. nil gives an empty text.
    const Case cases[] = {
        {"hud.error_line('/a/shaders/mesh.frag:12: error: x')", "mesh.frag:12: error: x"},
        {"hud.error_line(\"error loading module 'passes' from file '/s/passes.lua':\\n\\t/s/passes.lua:2: unexpected symbol\")",
         "passes.lua:2: unexpected symbol"},
        {"hud.error_line('no programs')", "no programs"},
        {"hud.error_line(nil)", ""},
    };
    RUN(cases);
}

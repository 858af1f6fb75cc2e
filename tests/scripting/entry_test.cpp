// Entry points: what is pushed and read back, neutral results, the exact
// error lines, and a balanced stack after every call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"
#include "script_fixture.h"
#include "scripting/scripting.h"

namespace {

// Each test calls start() with a script body, then drives the entry points and inspects the
// script's globals. TearDown shuts the VM down even if the test has already done so, so a second
// shutdown must be harmless. The temporary directory is a member and therefore outlives the VM
// that loaded from it.
class ScriptEntry : public ::testing::Test {
protected:
    // The body is appended to a common prelude and written as main.lua, which the VM loads from
    // the directory. Stdout is captured so that start-up messages don't mix with what a test
    // captures later.
    void start(const std::string& body) {
        dir_ = std::make_unique<TempDir>("entry");
        dir_->write("main.lua", lua_prelude() + body);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(scripting_init_vm(dir_->path().c_str()));
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override { scripting_shutdown(); }
    std::unique_ptr<TempDir> dir_;
};

}  // namespace

// The script functions leave their arguments in globals, which host_eval then reads back as text.
// The numbers are exact binary fractions, so the text has no rounding digits.
TEST_F(ScriptEntry, ValuesPushedAndReadBack) {
    start(
        "function init_gl() INIT = true end\n"
        "function on_update(f, dt) UPD = f .. ',' .. dt end\n"
        "function on_render(f, a) REN = f .. ',' .. a return f > 1 end\n"
        "function on_post_render(w, h) POST = w .. 'x' .. h end\n"
        "function draw_loader(p, fade) LOADER = p .. ',' .. fade end\n"
        "function draw_refresh(p) REFRESH = p end\n"
        "function get_param(i) return i * 0.25 end\n"
        "function set_param(i, v) SET = i .. '=' .. v end\n"
        "function reset_params() RESET = true end\n"
        "function pair_name(i) return 'pair ' .. i end\n"
        "local ffi = require('ffi')\n"
        "function upload_waveform(p, n) local f = ffi.cast('float*', p) WAVE = n .. ':' .. f[n - 1] end\n");
    EXPECT_TRUE(scripting_init_gl());
    scripting_update(12.5f, 0.25f);
    // on_render returns f > 1, so frame 2.0 gives true and 0.5 gives false. REN keeps only the
    // second call, hence the 0.5,1.5 expected below.
    EXPECT_TRUE(scripting_render(2.0f, 1.5f));
    EXPECT_FALSE(scripting_render(0.5f, 1.5f));
    scripting_post_render(640, 480);
    scripting_draw_loader(0.5f, 1.0f);
    scripting_draw_refresh(0.75f);
    scripting_set_param(3, 2.5f);
    scripting_reset_params();
    // The script receives a bare pointer, which FFI indexes from 0, unlike a Lua table. f[n - 1]
    // is thus wave[2], and WAVE becomes 3:0.25.
    const float wave[3] = {0.0f, 0.5f, 0.25f};
    scripting_upload_waveform(wave, 3);
    EXPECT_EQ(host_eval("INIT"), "true");
    EXPECT_EQ(host_eval("UPD"), "12.5,0.25");
    EXPECT_EQ(host_eval("REN"), "0.5,1.5");
    EXPECT_EQ(host_eval("POST"), "640x480");
    EXPECT_EQ(host_eval("LOADER"), "0.5,1");
    EXPECT_EQ(host_eval("REFRESH"), "0.75");
    EXPECT_EQ(host_eval("SET"), "3=2.5");
    EXPECT_EQ(host_eval("RESET"), "true");
    EXPECT_EQ(host_eval("WAVE"), "3:0.25");
    EXPECT_EQ(scripting_get_param(3), 0.75f);
    EXPECT_STREQ(scripting_pair_name(4), "pair 4");
    // An entry point that left a value or an error on the Lua stack would show up here as a top
    // above 0.
    EXPECT_EQ(host_stack_top(), 0);

    // No waveform call for a null array or n <= 0.
    host_eval("(function() WAVE = nil end)()");
    scripting_upload_waveform(nullptr, 3);
    scripting_upload_waveform(wave, 0);
    EXPECT_EQ(host_eval("WAVE"), "nil");
}

// The script defines no entry point at all. Each call must return its neutral value, false, 0 or
// an empty string, without a word on stderr.
TEST_F(ScriptEntry, MissingEntriesAreSkippedSilently) {
    start("X = 1\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scripting_init_gl());
    scripting_update(1.0f, 0.1f);
    EXPECT_FALSE(scripting_render(1.0f, 1.0f));
    scripting_post_render(1, 1);
    scripting_draw_loader(0.0f, 1.0f);
    scripting_draw_refresh(0.0f);
    scripting_upload_waveform(nullptr, 0);
    EXPECT_EQ(scripting_get_param(0), 0.0f);
    scripting_set_param(0, 1.0f);
    EXPECT_STREQ(scripting_param_name(0), "");
    EXPECT_STREQ(scripting_pair_name(0), "");
    scripting_reset_params();
    Demo* demo = demo_alloc();
    scripting_draw_hud(demo, 0.0f, false, 1, 1);
    scripting_bind_demo(demo);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host_stack_top(), 0);
    // scripting_bind_demo leaves the API holding the demo, so the pointer is cleared before the
    // demo is freed.
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

// Level 0 in error() keeps Lua from putting the file and line in front, so the messages can be
// compared exactly. on_update is a number and not nil: a missing entry is skipped, but one that
// cannot be called is reported.
TEST_F(ScriptEntry, ErrorLinesNameTheEntryPoint) {
    start(
        "on_update = 42\n"
        "function init_gl() error('no gl', 0) end\n"
        "function on_render() error('boom', 0) end\n"
        "function on_post_render() error('p', 0) end\n"
        "function draw_loader() error('l', 0) end\n"
        "function draw_refresh() error('r', 0) end\n"
        "function draw_hud() error('h', 0) end\n"
        "function upload_waveform() error('w', 0) end\n"
        "function get_param() error('g', 0) end\n"
        "function set_param() error('s', 0) end\n"
        "function param_name() error('n', 0) end\n"
        "function pair_name() error('q', 0) end\n"
        "function reset_params() error('x', 0) end\n"
        "function on_demo_loaded() error('d', 0) end\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scripting_init_gl());
    // Three failing calls must give three lines; a repeated error is not suppressed.
    for (int i = 0; i < 3; ++i) scripting_update(1.0f, 0.1f);
    EXPECT_FALSE(scripting_render(1.0f, 1.0f));
    scripting_post_render(1, 1);
    scripting_draw_loader(0.0f, 1.0f);
    scripting_draw_refresh(0.0f);
    Demo* demo = demo_alloc();
    scripting_draw_hud(demo, 0.0f, false, 1, 1);
    const float wave[1] = {0.0f};
    scripting_upload_waveform(wave, 1);
    EXPECT_EQ(scripting_get_param(0), 0.0f);
    scripting_set_param(0, 1.0f);
    EXPECT_STREQ(scripting_param_name(0), "");
    EXPECT_STREQ(scripting_pair_name(0), "");
    scripting_reset_params();
    scripting_bind_demo(demo);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string on_update_line = "[lua] on_update: attempt to call a number value\n";
    // The lines stand in the order of the calls above. init_gl, reset_params and on_demo_loaded
    // use the longer form with "() error:", the others just the name.
    EXPECT_EQ(err,
              "[lua] init_gl() error: no gl\n" + on_update_line + on_update_line + on_update_line +
                  "[lua] on_render: boom\n"
                  "[lua] on_post_render: p\n"
                  "[lua] draw_loader: l\n"
                  "[lua] draw_refresh: r\n"
                  "[lua] draw_hud: h\n"
                  "[lua] upload_waveform: w\n"
                  "[lua] get_param: g\n"
                  "[lua] set_param: s\n"
                  "[lua] param_name: n\n"
                  "[lua] pair_name: q\n"
                  "[lua] reset_params() error: x\n"
                  "[lua] on_demo_loaded() error: d\n");
    EXPECT_EQ(host_stack_top(), 0);
    EXPECT_EQ(nivra_api_demo(), demo);  // the demo is handed over before the call
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

// Names longer than the host's buffers are cut, from 40 to 31 characters for a parameter and from
// 70 to 63 for a pair.
TEST_F(ScriptEntry, NameBuffersKeepTheirCapacity) {
    start("function param_name(i) if i == 1 then return 7 end return string.rep('p', 40) end\n"
          "function pair_name(i) return string.rep('q', 70) end\n");
    EXPECT_EQ(std::string(scripting_param_name(0)), std::string(31, 'p'));
    // Lua would readily convert the 7 to text, so the entry has to insist on a real string.
    EXPECT_STREQ(scripting_param_name(1), "");  // a non-string reads as empty
    EXPECT_EQ(std::string(scripting_pair_name(0)), std::string(63, 'q'));
    EXPECT_EQ(host_stack_top(), 0);
}

// The callback reads the scene count through the C API and not from an argument. It can see 3 only
// if the record was handed over before the call.
TEST_F(ScriptEntry, BindDemoHandsTheRecordOverBeforeOnDemoLoaded) {
    start("local C = require('ffi_decls').C\n"
          "function on_demo_loaded() SCENES = C.nivra_get_scene_count() end\n");
    Demo* demo = demo_alloc();
    demo->scene_count = 3;
    scripting_bind_demo(demo);
    EXPECT_EQ(host_eval("SCENES"), "3");
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

// bench_render returns seconds: 100 / 200 = 0.5, which is printed as 500.00 ms, and 100 frames in
// 0.5 s are 200 fps.
TEST_F(ScriptEntry, BenchReportLines) {
    start("function bench_render(n) return n / 200 end\n");
    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(scripting_bench_render(100), 0.5);
    const std::string rule(64, '=');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n" + rule + "\n  Render Benchmark (100 frames)\n" + rule +
                  "\n  100 frames in 500.00 ms (200.0 fps)\n" + rule + "\n");
    // Without a VM the report still has to say why there are no figures.
    scripting_shutdown();
    testing::internal::CaptureStdout();
    scripting_bench_render(100);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\n  (no Lua state)\n"), std::string::npos);
}

// A frame the host renders itself reaches the script twice: as on_render's
// argument and as the play state's frame, which the frame driver reads.
TEST_F(ScriptEntry, HostFramesReachTheScriptThroughThePlayState) {
    // The script records the frame from both sources, so frame 7.5 with aspect argument 1.5 must
    // give 7.5,1.5,7.5. Frame 13 raises an error before SEEN is set.
    start("local C = require('ffi_decls').C\n"
          "function on_render(f, a)\n"
          "  if f == 13 then error('boom', 0) end\n"
          "  SEEN = f .. ',' .. a .. ',' .. C.nivra_get_play_state().frame\n"
          "end\n");
    // One call and its outcome. A tag takes the place of the "[lua] on_render" prefix in the error
    // line; a null tag keeps that prefix.
    struct Case {
        float frame;
        const char* tag;
        ScriptingFrame result;
        const char* seen;
        const char* err;
    };
    const Case cases[] = {
        {7.5f, nullptr, SCRIPTING_FRAME_DRAWN, "7.5,1.5,7.5", ""},
        {-2.0f, "[verify] frame -2", SCRIPTING_FRAME_DRAWN, "-2,1.5,-2", ""},
        {13.0f, nullptr, SCRIPTING_FRAME_FAILED, "nil", "[lua] on_render: boom\n"},
        {13.0f, "[verify] frame 13", SCRIPTING_FRAME_FAILED, "nil", "[verify] frame 13: boom\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Cleared before each call, so a failing frame reads as nil and not as the frame before
        // it.
        host_eval("(function() SEEN = nil end)()");
        testing::internal::CaptureStderr();
        EXPECT_EQ(scripting_render_frame(c.frame, 1.5f, c.tag), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(host_eval("SEEN"), c.seen);
        // The play state is set before the script runs, so it holds the frame even when on_render
        // fails.
        EXPECT_EQ(nivra_get_play_state()->frame, c.frame);
        EXPECT_EQ(host_stack_top(), 0);
    }

    // Without on_render, or without a script state, nothing is drawn and
    // nothing is printed; the play state still holds the frame asked for.
    host_eval("(function() on_render = nil end)()");
    testing::internal::CaptureStderr();
    EXPECT_EQ(scripting_render_frame(3.0f, 1.0f), SCRIPTING_FRAME_NO_ENTRY);
    scripting_shutdown();
    EXPECT_EQ(scripting_render_frame(4.0f, 1.0f), SCRIPTING_FRAME_NO_ENTRY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(nivra_get_play_state()->frame, 4.0f);
}

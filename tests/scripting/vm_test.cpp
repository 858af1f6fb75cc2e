// The script state: where main.lua is found, release mode with the embedded
// searcher, hot reload, shutdown, and writing the embedded table to disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "nivra_api/nivra_api.h"
#include "script_fixture.h"
#include "scripting/embedded_table.h"
#include "support/embedded_source.h"
#include "support/file_time.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ScriptVm : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd_ = buf;
    }
    void TearDown() override {
        scripting_shutdown();
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    std::string old_cwd_;
};

}  // namespace

TEST_F(ScriptVm, FindsMainInDirThenScriptsThenBesideTheExecutable) {
    TempDir root("vm_find");
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    root.write("a/main.lua", "WHERE = 'a'");
    root.write("b/scripts/main.lua", "WHERE = 'b/scripts'");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm("a"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[lua] Loaded a/main.lua\n");
    EXPECT_EQ(host_eval("WHERE .. ' ' .. NIVRA_SCRIPT_DIR"), "a a");
    EXPECT_EQ(host_eval("package.path:sub(1, 8)"), "a/?.lua;");
    scripting_shutdown();

    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm("b"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_eval("WHERE .. ' ' .. NIVRA_SCRIPT_DIR"), "b/scripts b/scripts");
    scripting_shutdown();

    // Third place: <executable dir>/../<dir>/main.lua.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    std::string exe_dir(exe);
    exe_dir = exe_dir.substr(0, exe_dir.rfind('/'));
    const std::string name = "nivra_beside_" + std::to_string(getpid());
    const std::string beside = exe_dir + "/../" + name;
    ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
    {
        std::ofstream(beside + "/main.lua") << "WHERE = 'beside'";
    }
    testing::internal::CaptureStdout();
    const bool ok = scripting_init_vm(name.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(host_eval("WHERE"), "beside");
    EXPECT_EQ(host_eval("NIVRA_SCRIPT_DIR"), beside);
    scripting_shutdown();
    remove((beside + "/main.lua").c_str());
    rmdir(beside.c_str());
}

TEST_F(ScriptVm, NoMainScriptDisablesScripting) {
    TempDir root("vm_none");
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scripting_init_vm("."));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[lua] No ./main.lua found \xE2\x80\x94 scripting disabled.\n");
    EXPECT_EQ(scripting_state(), nullptr);
    // Every entry point is neutral without a state.
    EXPECT_FALSE(scripting_init_gl());
    EXPECT_FALSE(scripting_render(1.0f, 1.0f));
    EXPECT_EQ(scripting_get_param(0), 0.0f);
    EXPECT_STREQ(scripting_param_name(0), "");
    EXPECT_STREQ(scripting_pair_name(0), "");
    scripting_check_reload();
    scripting_shutdown();
}

TEST_F(ScriptVm, LoadErrorFailsTheStart) {
    TempDir root("vm_bad");
    root.write("main.lua", "function broken(");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scripting_init_vm(root.path().c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[lua] Failed to load " + root.path() + "/main.lua: ", 0), 0u) << err;
    EXPECT_EQ(scripting_state(), nullptr);
}

TEST_F(ScriptVm, ReleaseModeRequiresFromTheEmbeddedTable) {
    TempDir root("vm_release");
    ASSERT_EQ(chdir(root.path().c_str()), 0);  // no scripts on the default path
    ASSERT_TRUE(scripting_init_vm_embedded());
    EXPECT_EQ(host_eval("NIVRA_SCRIPT_DIR"), "nil");
    EXPECT_EQ(host_eval("debug.getinfo(init_gl, 'S').source"), "@main.lua");
    EXPECT_EQ(host_eval("debug.getinfo(require('timeline').make, 'S').source"),
              "@scripts/timeline.lua");

    // a.b is looked up as scripts/a/b.lua, last in LuaJIT's list.
    const std::string err = host_eval("select(2, pcall(require, 'a.b'))");
    const std::string tail = "\n\tno embedded 'scripts/a/b.lua'";
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
    EXPECT_NE(err.find("no file './a/b.lua'"), std::string::npos) << err;
    EXPECT_EQ(host_eval("package.loaders[#package.loaders](nil)"), "\n\t(embed: nil module name)");

    // A module on the default path (current directory first) wins.
    root.write("timeline.lua", "return 'from disk'");
    EXPECT_EQ(host_eval("(function() package.loaded.timeline = nil return require('timeline') end)()"),
              "from disk");
}

// A main script that fails to load leaves the running state in place with the
// error for its overlay, and is tried again at its next change.
TEST_F(ScriptVm, FailedReloadKeepsTheRunningStateUntilTheNextChange) {
    TempDir root("vm_reload");
    const std::string prelude = lua_prelude();
    const std::string main = root.write("main.lua", prelude +
        "local C = require('ffi_decls').C\n"
        "VERSION = 1\n"
        "function on_unload() C.nivra_set_param(0, 5) end\n");
    nivra_set_param(0, 1.0f);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm(root.path().c_str()));
    testing::internal::GetCapturedStdout();

    // Unchanged: nothing happens.
    testing::internal::CaptureStdout();
    scripting_check_reload();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    root.write("main.lua", "VERSION = 1\nVERSION = (");
    test_bump_mtime(main, 2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scripting_check_reload();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[lua] Script changed \xE2\x80\x94 reloading\n");
    EXPECT_EQ(err.rfind("[lua] Failed to load " + main + ": ", 0), 0u) << err;
    EXPECT_EQ(nivra_get_param(0), 1.0f);      // the running state was not unloaded
    EXPECT_EQ(host_eval("VERSION"), "1");    // and still runs
    EXPECT_EQ(host_eval("nivra_script_error:find('main.lua:2:', 1, true) ~= nil"), "true")
        << host_eval("nivra_script_error");

    // Not again until the file changes.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scripting_check_reload();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Fixed: loads, on_load runs in the new state, the old one unloads.
    root.write("main.lua", prelude + "VERSION = 2\nfunction on_load() LOADED = NIVRA_SCRIPT_DIR end\n");
    test_bump_mtime(main, 4);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[lua] Loaded " + main + "\n"), std::string::npos) << out;
    EXPECT_EQ(host_eval("VERSION .. ' ' .. LOADED"), "2 " + root.path());
    EXPECT_EQ(host_eval("nivra_script_error"), "nil");
    EXPECT_EQ(nivra_get_param(0), 5.0f);

    // Touching without a change still reloads.
    test_bump_mtime(main, 6);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("reloading"), std::string::npos);
    nivra_set_param(0, 1.0f);
}

// A new state whose on_load fails is unloaded and dropped; the old one runs on.
TEST_F(ScriptVm, FailingOnLoadKeepsTheRunningState) {
    TempDir root("vm_onload");
    const std::string prelude = lua_prelude() + "local C = require('ffi_decls').C\n";
    const std::string main = root.write("main.lua", prelude + "VERSION = 1\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm(root.path().c_str()));
    testing::internal::GetCapturedStdout();
    nivra_set_param(1, 1.0f);
    root.write("main.lua", prelude + "VERSION = 2\n"
                                     "function on_load() error('no programs', 0) end\n"
                                     "function on_unload() C.nivra_set_param(1, 7) end\n");
    test_bump_mtime(main, 2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scripting_check_reload();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[lua] on_load() error: no programs\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_eval("VERSION"), "1");
    EXPECT_EQ(host_eval("nivra_script_error"), "no programs");
    EXPECT_EQ(nivra_get_param(1), 7.0f);  // the dropped state released what it made
    nivra_set_param(1, 1.0f);
}

// Every module required from disk and every file the scripts ask to watch is
// watched: a module's change reloads the scripts, a watched file's change goes
// to on_file_changed, and the scripts reload when it does not take it. A file
// only read (a control file) is not watched.
TEST_F(ScriptVm, WatchesModulesAndReadFiles) {
    TempDir root("vm_watch");
    const std::string mod = root.write("part.lua", "return { version = 1 }\n");
    const std::string data = root.write("data.txt", "one");
    const std::string control = root.write("control.txt", "PAUSE");
    const std::string main = root.write("main.lua",
        "local ffi = require('ffi')\n"
        "ffi.cdef[[ char* nivra_read_file(const char*, int*); void nivra_free(void*);\n"
        "           void nivra_watch_file(const char*); ]]\n"
        "local p = ffi.C.nivra_read_file('" + data + "', nil)\n"
        "ffi.C.nivra_free(p)\n"
        "ffi.C.nivra_watch_file('" + data + "')\n"
        "ffi.C.nivra_free(ffi.C.nivra_read_file('" + control + "', nil))\n"
        "PART = require('part').version\n"
        "OFFERED, TAKE = {}, true\n"
        "function on_file_changed(path) OFFERED[#OFFERED + 1] = path return TAKE end\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm(root.path().c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_eval("PART"), "1");

    // A file only read: nothing happens when it changes.
    test_bump_mtime(control, 2);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A watched file: offered, taken, no reload.
    test_bump_mtime(data, 2);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[lua] " + data + " changed\n");
    EXPECT_EQ(host_eval("table.concat(OFFERED, ',')"), data);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // settled

    // Not taken: the scripts reload.
    ASSERT_EQ(host_eval("(function() TAKE = false return 1 end)()"), "1");
    test_bump_mtime(data, 4);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reloading"), std::string::npos) << out;
    EXPECT_EQ(host_eval("#OFFERED"), "0");  // a new state

    // A module: the scripts reload and see the new text.
    root.write("part.lua", "return { version = 2 }\n");
    test_bump_mtime(mod, 6);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reloading"), std::string::npos) << out;
    EXPECT_EQ(host_eval("PART"), "2");

    // A module that fails to load keeps the running state, names its file
    // and line, and is watched for the mend.
    root.write("part.lua", "return {\nversion = = 3 }\n");
    test_bump_mtime(mod, 8);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scripting_check_reload();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(mod + ":2:"), std::string::npos) << err;
    EXPECT_EQ(host_eval("PART"), "2");
    EXPECT_NE(host_eval("nivra_script_error").find(mod + ":2:"), std::string::npos);
    root.write("part.lua", "return { version = 4 }\n");
    test_bump_mtime(mod, 10);
    testing::internal::CaptureStdout();
    scripting_check_reload();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_eval("PART"), "4");
    EXPECT_EQ(host_eval("nivra_script_error"), "nil");
}

TEST_F(ScriptVm, ShutdownCallsOnUnloadAndReportsItsError) {
    TempDir root("vm_unload");
    root.write("main.lua", "function on_unload() error('bye', 0) end");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm(root.path().c_str()));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    scripting_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[lua] on_unload() error: bye\n");
    EXPECT_EQ(scripting_state(), nullptr);
}

TEST(ScriptEmbed, DumpWritesEveryRow) {
    ASSERT_GT(embedded_file_count, 0);
    TempDir root("dump");
    testing::internal::CaptureStdout();
    EXPECT_EQ(scripting_dump_embedded(root.path().c_str(), nullptr), embedded_file_count);
    const std::string out = testing::internal::GetCapturedStdout();
    for (int i = 0; i < embedded_file_count; ++i) {
        const EmbeddedFile& row = embedded_files[i];
        const std::string bytes(reinterpret_cast<const char*>(row.first), row.end - row.first);
        EXPECT_EQ(read_text(root.path() + "/" + row.name), bytes) << row.name;
        // The embedded bytes are the source file (or the build's table) unchanged.
        EXPECT_EQ(read_text(embedded_source_path(row.name)), bytes) << row.name;
        EXPECT_NE(out.find("  " + std::string(row.name) + " (" + std::to_string(bytes.size()) +
                           " bytes)\n"),
                  std::string::npos);
    }
    size_t len = 99;
    EXPECT_EQ(scripting_embedded_lookup("scripts/nothing.lua", &len), nullptr);
    EXPECT_EQ(len, 0u);

    // An output directory that cannot be created: one failure line per row.
    testing::internal::CaptureStderr();
    EXPECT_EQ(scripting_dump_embedded("/proc/nivra_no_such_dir", nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("  Failed to write /proc/nivra_no_such_dir/", 0), 0u) << err;
}

TEST(ScriptEmbed, ExtractsOnceIntoTheTempDirectory) {
    TempDir root("extract");
    const char* old = getenv("TEMP");
    setenv("TEMP", root.path().c_str(), 1);
    testing::internal::CaptureStdout();
    const char* dir = scripting_extract_embedded_temp();
    testing::internal::GetCapturedStdout();
    // A private directory of its own, never a fixed name: "nivra_scripts_XXXXXX".
    const std::string prefix = root.path() + "/nivra_scripts_";
    ASSERT_EQ(std::string(dir).rfind(prefix, 0), 0u) << dir;
    const std::string base = std::string(dir).substr(0, std::string(dir).size() - strlen("/scripts"));
    EXPECT_EQ(base.size(), prefix.size() + 6) << dir;
    EXPECT_EQ(std::string(dir), base + "/scripts");
    struct stat st;
    EXPECT_EQ(stat((std::string(dir) + "/ffi_decls.lua").c_str(), &st), 0);
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    setenv("TEMP", "/elsewhere", 1);
    EXPECT_EQ(scripting_extract_embedded_temp(), dir);
    if (old) setenv("TEMP", old, 1); else unsetenv("TEMP");
}

// A module or main script replaced by something that is not a regular file
// (a FIFO would hold the open for ever) is an error on screen; the running
// state goes on, and the mend reloads.
TEST_F(ScriptVm, AModuleThatIsNotARegularFileIsAnError) {
    struct Case {
        const char* name;
        const char* file;  // replaced
        bool fifo;         // else a directory
    };
    for (const Case& c : {Case{"FIFO module", "part.lua", true}, Case{"directory module", "part.lua", false},
                          Case{"FIFO main script", "main.lua", true}}) {
        TempDir root("vm_fifo");
        const std::string mod = root.write("part.lua", "return { version = 1 }\n");
        const std::string main = root.write("main.lua", "PART = require('part').version\n");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(scripting_init_vm(root.path().c_str())) << c.name;
        testing::internal::GetCapturedStdout();
        const std::string at = root.path() + "/" + c.file;
        ASSERT_EQ(unlink(at.c_str()), 0) << c.name;
        ASSERT_EQ(c.fifo ? mkfifo(at.c_str(), 0644) : mkdir(at.c_str(), 0755), 0) << c.name;
        test_bump_mtime(at, 2);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scripting_check_reload();  // returns: nothing waits for a writer
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot read '" + at + "': not a regular file"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(host_eval("PART"), "1") << c.name;
        EXPECT_NE(host_eval("nivra_script_error").find("not a regular file"), std::string::npos) << c.name;
        ASSERT_EQ(c.fifo ? unlink(at.c_str()) : rmdir(at.c_str()), 0) << c.name;
        root.write(c.file, std::string(c.file) == "main.lua" ? "PART = 3\n" : "return { version = 3 }\n");
        test_bump_mtime(at, 4);
        testing::internal::CaptureStdout();
        scripting_check_reload();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(host_eval("PART"), "3") << c.name;
        scripting_shutdown();
        (void)mod;
        (void)main;
    }
}

// A module given the epoch as its time (as archivers and reproducible builds
// leave files) is reloaded like any other.
TEST_F(ScriptVm, AModuleAtTheEpochIsReloaded) {
    TempDir root("vm_epoch");
    const std::string mod = root.write("part.lua", "return { version = 1 }\n");
    root.write("main.lua", "PART = require('part').version\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm(root.path().c_str()));
    testing::internal::GetCapturedStdout();
    for (int version : {2, 3}) {
        root.write("part.lua", "return { version = " + std::to_string(version) + " }\n");
        // First the epoch itself, then a time after it: both are changes.
        const struct timespec times[2] = {{0, 0}, {version == 2 ? 0 : 5, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, mod.c_str(), times, 0), 0);
        testing::internal::CaptureStdout();
        scripting_check_reload();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(host_eval("PART"), std::to_string(version));
    }
}

// The watch list holds WATCH_CAP files; the first one beyond says so in one
// line, and paths of any length the system takes are watched.
TEST_F(ScriptVm, TheWatchListSaysWhenItIsFull) {
    TempDir root("vm_full");
    root.write("main.lua", "X = 1\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scripting_init_vm(root.path().c_str()));
    testing::internal::GetCapturedStdout();
    const int before = scripting_watch_count();
    const std::string long_path = root.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                  std::string(200, 'c') + ".glsl";
    testing::internal::CaptureStdout();
    nivra_watch_file(long_path.c_str());
    EXPECT_EQ(scripting_watch_count(), before + 1);
    EXPECT_EQ(std::string(scripting_watch_path(before)), long_path);
    for (int i = 0; i < WATCH_CAP + 10; ++i) nivra_watch_file((root.path() + "/f" + std::to_string(i)).c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scripting_watch_count(), WATCH_CAP);
    const std::string first_out = root.path() + "/f" + std::to_string(WATCH_CAP - before - 1);
    EXPECT_EQ(out, "[lua] Watch list full (256 files): " + first_out + " and later files are not watched for changes\n");
}

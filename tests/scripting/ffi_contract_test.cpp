// The FFI declarations of the scripts, tests and benchmarks say what the
// host exports: every prototype of a nivra_ function handed to ffi.cdef has
// the name, return type and parameter types, in order, of the host's own
// declaration, and the play state has the host's fields. LuaJIT takes a
// declaration on trust, so a difference would only show as a wrong value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scripting/c_decls.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoot = NIVRA_SOURCE_DIR;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string rel(const fs::path& p) { return fs::relative(p, kRoot).generic_string(); }

std::vector<fs::path> files_under(const std::string& dir, const std::string& ext) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(kRoot + "/" + dir)) {
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The host's exports: the headers under src/ and the benchmarks' own.
std::map<std::string, CDecl> host_exports() {
    std::map<std::string, CDecl> host;
    std::vector<fs::path> files = files_under("src", ".h");
    for (const fs::path& p : files_under("bench", ".cpp")) files.push_back(p);
    for (const fs::path& p : files) {
        for (const CDecl& d : c_host_decls(read_all(p), rel(p))) host.emplace(d.name, d);
    }
    return host;
}

// Every FFI prototype of a function `wanted` names (by default every nivra_
// function): in the scripts (a "%s" of a format taken for nothing), and in
// the string literals of the tests and benchmarks (this test's own examples
// aside).
std::vector<CDecl> ffi_prototypes(const std::function<bool(const std::string&)>& wanted = nullptr) {
    std::vector<CDecl> decls;
    for (const fs::path& p : files_under("scripts", ".lua")) {
        std::string text = read_all(p);
        for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at)) text.replace(at, 2, "  ");
        c_unwrap_function_pointers(&text);
        for (const CDecl& d : c_ffi_decls(text, {}, rel(p), wanted)) decls.push_back(d);
    }
    std::vector<fs::path> sources = files_under("tests", ".cpp");
    for (const fs::path& p : files_under("bench", ".cpp")) sources.push_back(p);
    for (const fs::path& p : sources) {
        const std::string name = p.filename().string();
        if (name == "ffi_contract_test.cpp" || name == "c_decls.cpp") continue;
        std::vector<int> lines;
        std::string text = c_string_literals(read_all(p), &lines);
        c_unwrap_function_pointers(&text);
        for (const CDecl& d : c_ffi_decls(text, lines, rel(p), wanted)) decls.push_back(d);
    }
    return decls;
}

// The system's declarations of what the scripts and tests call outside the
// host: OpenGL (GL/gl.h, and GLEW's function pointers by their types in
// GL/glew.h) and the C library's process calls.
std::map<std::string, CDecl> system_exports() {
    std::map<std::string, CDecl> sys;
    for (const char* header : {"/usr/include/signal.h", "/usr/include/unistd.h"}) {
        for (const CDecl& d : c_host_decls(read_all(header), header, {"extern"})) sys.emplace(d.name, d);
    }
    for (const CDecl& d : c_host_decls(read_all("/usr/include/GL/gl.h"), "GL/gl.h", {"GLAPI"})) sys.emplace(d.name, d);
    std::string glew = read_all("/usr/include/GL/glew.h");
    c_unwrap_function_pointers(&glew);
    std::map<std::string, CDecl> types;  // PFNGL...PROC -> its prototype
    for (const CDecl& d : c_host_decls(glew, "GL/glew.h", {"typedef"})) types.emplace(d.name, d);
    const std::string mark = "GLEW_FUN_EXPORT ";
    for (size_t at = glew.find(mark); at != std::string::npos; at = glew.find(mark, at + 1)) {
        std::istringstream line(glew.substr(at + mark.size(), glew.find(';', at) - at - mark.size()));
        std::string type, var;
        line >> type >> var;
        const auto t = types.find(type);
        if (t == types.end()) continue;
        CDecl d = t->second;
        d.name = var;
        sys.emplace(var, d);
    }
    return sys;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace

TEST(FfiContract, EveryDeclarationMatchesTheHost) {
    const std::map<std::string, CDecl> host = host_exports();
    ASSERT_GT(host.size(), 180u);
    const std::vector<CDecl> decls = ffi_prototypes();
    ASSERT_GT(decls.size(), 180u);
    const std::vector<std::string> diffs = c_compare(host, decls);
    EXPECT_TRUE(diffs.empty()) << joined(diffs);
    // The scripts' declarations cover the pipeline's whole use of the host.
    size_t from_scripts = 0;
    for (const CDecl& d : decls) from_scripts += d.where.rfind("scripts/ffi_decls.lua", 0) == 0;
    EXPECT_GT(from_scripts, 180u);
}

// What the scripts and tests declare of OpenGL and the C library is what the
// system's headers declare; a prototype of any other function is one the
// host and the system lack.
TEST(FfiContract, SystemDeclarationsMatchTheHeaders) {
    const std::map<std::string, CDecl> sys = system_exports();
    ASSERT_GT(sys.count("glEnable") + sys.count("kill") + sys.count("__glewBindFramebuffer"), 2u);
    const std::map<std::string, CDecl> host = host_exports();
    const std::vector<CDecl> decls =
        ffi_prototypes([&](const std::string& name) { return sys.count(name) > 0 || name.rfind("nivra_", 0) != 0; });
    std::vector<CDecl> outside;
    for (const CDecl& d : decls) {
        if (!host.count(d.name)) outside.push_back(d);
    }
    // glew.lua's 1.1 entry points and loader pointers, the tests' signals and scissor.
    EXPECT_GT(outside.size(), 60u);
    const std::vector<std::string> diffs = c_compare(sys, outside, "the system's headers");
    EXPECT_TRUE(diffs.empty()) << joined(diffs);
}

TEST(FfiContract, PlayStateHasTheHostsFields) {
    const std::vector<std::string> host = c_struct_fields(read_all(kRoot + "/src/nivra_api/nivra_api.h"), "PlayState");
    const std::vector<std::string> scripts = c_struct_fields(read_all(kRoot + "/scripts/ffi_decls.lua"), "NivraPlayState");
    ASSERT_EQ(host.size(), 8u);
    EXPECT_EQ(scripts, host);
}

// The comparison itself: one changed type on the host's side only, however
// small (int to unsigned for a count), a reordered or a missing parameter,
// or a function the host lacks, is a difference naming the function; names
// of parameters, spacing and `(void)` are not.
TEST(FfiContract, ADifferenceNamesTheFunction) {
    const std::string scripts = R"(
        int nivra_scene_mesh_count(int si);
        void nivra_get_strip(int idx, int* scene, int* channel);
        float nivra_scene_scalar(int si, const char* name, float d, float frame);
        double nivra_get_time(void);
        void nivra_gone(int);
        local n = C.nivra_scene_mesh_count(0); print(n);
    )";
    const struct {
        const char* host;
        const char* names;  // the functions that differ, in script order
    } cases[] = {
        {"NIVRA_API int nivra_scene_mesh_count(int si);\n"
         "NIVRA_API void nivra_get_strip(int i, int *s, int *c);\n"
         "NIVRA_API float nivra_scene_scalar(int scene, const char *n, float def, float f);\n"
         "NIVRA_API double nivra_get_time();\nNIVRA_API void nivra_gone(int32_t x);\n",
         ""},
        {"NIVRA_API unsigned nivra_scene_mesh_count(int si);\n"
         "NIVRA_API void nivra_get_strip(int i, int *s, int *c);\n"
         "NIVRA_API float nivra_scene_scalar(int si, const char* name, float d, float frame);\n"
         "NIVRA_API double nivra_get_time(void);\nNIVRA_API void nivra_gone(int);\n",
         "nivra_scene_mesh_count"},
        {"NIVRA_API int nivra_scene_mesh_count(unsigned si);\n"
         "NIVRA_API void nivra_get_strip(int idx, int* scene, unsigned* channel);\n"
         "NIVRA_API float nivra_scene_scalar(int si, float d, const char* name, float frame);\n"
         "NIVRA_API float nivra_get_time(void);\n",
         "nivra_scene_mesh_count nivra_get_strip nivra_scene_scalar nivra_get_time nivra_gone"},
    };
    for (const auto& c : cases) {
        std::map<std::string, CDecl> host;
        for (const CDecl& d : c_host_decls(c.host, "host.h")) host.emplace(d.name, d);
        const std::vector<CDecl> decls = c_ffi_decls(scripts, {}, "s.lua");
        ASSERT_EQ(decls.size(), 5u);
        std::string names;
        for (const std::string& diff : c_compare(host, decls)) {
            names += (names.empty() ? "" : " ") + diff.substr(0, diff.find(':'));
            EXPECT_NE(diff.find("s.lua:"), std::string::npos) << diff;
        }
        EXPECT_EQ(names, c.names) << c.host;
    }
}

// Declarations inside C++ string literals are found at their own line, and a
// call or a name inside a message is not a declaration.
TEST(FfiContract, LiteralsOfATestAreRead) {
    const std::string cpp = "const char* k =\n"
                            "    \"ffi.cdef[[ unsigned nivra_tex_id(int si,\\n\"\n"
                            "    \"  int ti); ]]\\n\"\n"
                            "    \"print(C.nivra_tex_id(0, 1)); -- nivra_x(y);\";\n"
                            "const char* r = R\"(void nivra_request_quit(void);)\";\n";
    std::vector<int> lines;
    const std::string text = c_string_literals(cpp, &lines);
    const std::vector<CDecl> decls = c_ffi_decls(text, lines, "t.cpp");
    ASSERT_EQ(decls.size(), 2u);
    EXPECT_EQ(decls[0].text(), "unsigned nivra_tex_id(int, int)");
    EXPECT_EQ(decls[0].where, "t.cpp:2");
    EXPECT_EQ(decls[1].text(), "void nivra_request_quit()");
    EXPECT_EQ(decls[1].where, "t.cpp:5");
}

// Every name the host's objects export carries the prefix of its module;
// whatever else a source defines is static or in an anonymous namespace. The
// objects are the ones the build linked into the players (the data library,
// the core and application objects, and each player's own), listed by the
// build in NIVRA_HOST_OBJECTS; nm reads their external definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/quiet_regex.h"

namespace {

// The allowed prefixes, each with the modules that use it. A new module adds
// its prefix here.
struct Prefix {
    const char* prefix;
    const char* modules;
};
const Prefix k_prefixes[] = {
    {"platform_", "platform"},
    {"demo_", "base, scene_load, scene_texture (the decode workers)"},
    {"file_", "base (the file reader and writer)"},
    {"job_run", "base"},
    {"progress_", "base (the progress line)"},
    {"mat4_", "mathutil"},
    {"interpolate_", "mathutil"},
    {"geom_", "scene_load (geometry decoding)"},
    {"vat_", "scene_load (VAT decoding), scene_vat"},
    {"scene_", "scene_load, scene_keys, scene_mesh, scene_texture, scene_env, scene_cache"},
    {"mesh_", "scene_keys, scene_mesh"},
    {"driver_", "scene_keys (the camera drivers)"},
    {"cache_", "scene_cache"},
    {"tex_cache_", "scene_cache"},
    {"meshbuf_cache_", "scene_cache"},
    {"env_", "scene_env, scene_math, scene_cache (the environment cache)"},
    {"decode_pool_", "scene_texture"},
    {"window_", "window, main (the window settings)"},
    {"scripting_", "scripting"},
    {"embedded_", "scripting (the table of embedded scripts), main (the embedded demo and music)"},
    {"shader_", "shader"},
    {"audio_", "audio"},
    {"screenshot_", "screenshot"},
    {"nivra_", "nivra_api"},
    {"depth_batch_", "nivra_api"},
    {"gl_state_", "nivra_api"},
    {"app_", "main"},
    {"cli_", "main"},
    {"capture_", "main"},
    {"offline_", "main"},
    {"frame_writer_", "main"},
    {"music_", "main"},
    {"run_range_", "main"},
    {"waveform_", "main"},
    {"beat_", "base (the beat grid), audio (its detection), main (the detection's worker)"},
    {"flash_", "base (the flash rules and their report), main (the report on the HUD)"},
};

// Names others choose: the entry point, the exports by which the graphics
// drivers of a laptop with two GPUs pick the fast one, and the first and
// end bytes of each embedded file (cmake/embed.cmake).
const char* const k_required[] = {"main", "NvOptimusEnablement", "AmdPowerXpressRequestHighPerformance"};
const std::regex k_embedded_bytes("embed_[A-Za-z0-9_]+_(data|end)");

// Namespaces of the standard library, the compiler's run-time and the
// header-only JSON library: their template and inline instantiations land in
// our objects but are not ours.
const char* const k_library_namespaces[] = {"std::", "__gnu_cxx::", "__cxxabiv1::", "nlohmann::"};

// Skips an operator's name starting at s[i] ("operator<", "operator()",
// "operator new"), so that its characters are not read as brackets; a '<'
// after the operator's own token opens its template arguments.
size_t skip_operator(const std::string& s, size_t i) {
    i += strlen("operator");
    if (i < s.size() && s[i] == ' ') {
        ++i;
        while (i < s.size() && (isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
        return i;
    }
    const char* const tokens[] = {"<<=", ">>=", "<=>", "->*", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++",
                                  "--",  "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", "->", "()", "[]", "+",
                                  "-",   "*",   "/",   "%",   "&",  "|",  "^",  "~",  "!",  "=",  "<",  ">",  ","};
    for (const char* t : tokens) {
        if (s.compare(i, strlen(t), t) == 0) return i + strlen(t);
    }
    return i;
}

// The entity a demangled symbol names, qualified, without the return type of
// a template function, its parameters or what it is a table for: the part
// whose first component must carry the prefix. A function's local static
// (`f()::state`) belongs to the function.
std::string symbol_entity(std::string s) {
    const char* const wrappers[] = {"typeinfo name for ",
                                    "typeinfo for ",
                                    "vtable for ",
                                    "VTT for ",
                                    "construction vtable for ",
                                    "guard variable for ",
                                    "non-virtual thunk to ",
                                    "virtual thunk to ",
                                    "TLS init function for ",
                                    "TLS wrapper function for ",
                                    "transaction clone for ",
                                    "__odr_asan."};  // the address sanitizer's indicator of a global
    for (bool again = true; again;) {
        again = false;
        for (const char* w : wrappers) {
            if (s.rfind(w, 0) == 0) {
                s.erase(0, strlen(w));
                again = true;
            }
        }
    }
    int depth = 0;
    size_t start = 0, end = s.size();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 8, "operator") == 0 && (i == 0 || !isalnum(static_cast<unsigned char>(s[i - 1])))) {
            i = skip_operator(s, i) - 1;
        } else if (s[i] == '<') {
            ++depth;
        } else if (s[i] == '>') {
            --depth;
        } else if (depth == 0 && s[i] == '(') {
            end = i;
            break;
        } else if (depth == 0 && s[i] == ' ') {
            start = i + 1;  // what came before is a template function's return type
        }
    }
    return s.substr(start, end - start);
}

// A member of one of our types (`LaunchOptions::operator=`): types are named
// without a prefix, and the compiler emits their implicit and inline members
// as weak definitions where it does not inline them.
const std::regex k_type_member("[A-Z][A-Za-z0-9_]*(<.*>)?::.*");

// Empty when `entity` may be exported; otherwise why not. `weak` tells an
// inline or implicit definition (nm's W, V and u) from an ordinary one.
std::string symbol_problem(const std::string& entity, bool weak) {
    for (const char* ns : k_library_namespaces) {
        if (entity.rfind(ns, 0) == 0) return "";
    }
    for (const char* r : k_required) {
        if (entity == r) return "";
    }
    if (std::regex_match(entity, k_embedded_bytes)) return "";
    if (weak && std::regex_match(entity, k_type_member)) return "";
    for (const Prefix& p : k_prefixes) {
        if (entity.rfind(p.prefix, 0) == 0) return "";
    }
    return "exported without a module prefix (prefix it, or make it static)";
}

}  // namespace

TEST(HostSymbols, EntitiesOfDemangledNames) {
    const struct {
        const char* symbol;
        const char* entity;
    } cases[] = {
        {"lanczos3(float)", "lanczos3"},
        {"PARAMS", "PARAMS"},
        {"env_avx2::rows(EnvVec3 const*, int)", "env_avx2::rows"},
        {"nivra_draw()::cache", "nivra_draw"},
        {"__odr_asan.music_none_embedded_line", "music_none_embedded_line"},
        {"__odr_asan.PARAMS", "PARAMS"},
        {"void std::__atomic_notify_address<int>(int const*, bool)", "std::__atomic_notify_address<int>"},
        {"std::__detail::__to_chars_10_impl<unsigned int>(char*, unsigned int, unsigned int)::__digits",
         "std::__detail::__to_chars_10_impl<unsigned int>"},
        {"typeinfo name for std::thread::_State_impl<std::thread::_Invoker<std::tuple<void (*)()> > >",
         "std::thread::_State_impl<std::thread::_Invoker<std::tuple<void (*)()> > >"},
        {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > "
         "std::operator+<char, std::char_traits<char>, std::allocator<char> >(char const*, "
         "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)",
         "std::operator+<char, std::char_traits<char>, std::allocator<char> >"},
        {"operator<(Vec3 const&, Vec3 const&)", "operator<"},
        {"unsigned int mesh_pick<int>(int)", "mesh_pick<int>"},
    };
    for (const auto& c : cases) EXPECT_EQ(symbol_entity(c.symbol), c.entity) << c.symbol;

    for (const char* good : {"env_avx2::rows", "std::operator+<char>", "embed_main_lua_data", "embed_scene_demo_end",
                             "NvOptimusEnablement", "main"}) {
        EXPECT_EQ(symbol_problem(good, false), "") << good;
    }
    for (const char* bad : {"lanczos3", "PARAMS", "operator<", "embed_main_lua", "mainly"}) {
        EXPECT_NE(symbol_problem(bad, false), "") << bad;
        EXPECT_NE(symbol_problem(bad, true), "") << bad << " (weak)";
    }
    // What the compiler emits for a struct of ours is named by the struct; a
    // member function written out of line is not a free function's name.
    EXPECT_EQ(symbol_problem("LaunchOptions::operator=", true), "");
    EXPECT_NE(symbol_problem("Scene::eval", false), "");
    EXPECT_EQ(symbol_problem("Ring<float>::push", true), "");
}

TEST(HostSymbols, EveryExportedNameCarriesItsModulePrefix) {
    std::ifstream list(NIVRA_HOST_OBJECTS);
    ASSERT_TRUE(list) << NIVRA_HOST_OBJECTS;
    std::string objects, line;
    int object_count = 0;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        objects += " '" + line + "'";
        ++object_count;
    }
    ASSERT_GT(object_count, 50);

    const ProcessResult r =
        run_process(std::string("'") + NIVRA_NM + "' -A -C --defined-only --extern-only" + objects, false);
    ASSERT_EQ(r.status, 0) << r.err;

    // "<object>:<address> <type> <demangled name>"
    const std::regex row("(.*):[0-9a-fA-F]+ ([A-Za-z]) (.*)");
    std::set<std::string> seen, problems;
    size_t rows = 0;
    size_t from = 0;
    while (from < r.out.size()) {
        size_t to = r.out.find('\n', from);
        if (to == std::string::npos) to = r.out.size();
        const std::string text = r.out.substr(from, to - from);
        from = to + 1;
        std::smatch m;
        if (!std::regex_match(text, m, row)) continue;
        ++rows;
        const std::string entity = symbol_entity(m[3]);
        seen.insert(entity);
        const char kind = m[2].str()[0];
        const std::string why = symbol_problem(entity, kind == 'W' || kind == 'V' || kind == 'u');
        if (!why.empty()) {
            const std::string object = m[1];
            const size_t src = object.rfind("/src/");
            const size_t name = src != std::string::npos ? src + 5 : object.rfind('/') + 1;
            problems.insert(entity + " (" + object.substr(name) + "): " + why);
        }
    }
    // The objects were read: the API's own exports are among the names.
    EXPECT_GT(rows, 300u);
    EXPECT_TRUE(seen.count("nivra_api_set_demo"));
    EXPECT_TRUE(seen.count("main"));
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

// The values of one scene at one frame: active strip and local frame, camera,
// projection inputs, lights, and per draw visibility, model matrix, colour and
// scalar tracks. Floats are printed with nine significant digits, enough to
// give back the exact single-precision value.
#include "frame_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "load_demo.h"
#include "mathutil/mathutil.h"
#include "scene_keys/scene_eval.h"

namespace {

// Answers a question about one frame: the words are parsed into AtArgs, the demo is loaded, and a
// scene with its local frame is printed to stdout. The frame comes either from --at, a global
// frame that active_strip maps to a strip and so to a scene, or directly from --scene with
// --local. The have_ flags record which words were given, because the values alone cannot tell: 0
// is a valid frame and -1 parses as a scene. Whatever was read is released on every way out after
// loading.
struct AtArgs {
    const char* path = nullptr;
    bool have_at = false, have_scene = false, have_local = false;
    float at = 0.0f, local = 0.0f;
    int scene = -1;
};

bool parse_float(const char* s, float* out) {
    char* end = nullptr;
    float v = strtof(s, &end);
    // The whole word must be a number, and "nan", "inf" or a value too large for a float (strtof
    // returns infinity) is refused. The output is written only on success.
    if (end == s || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parse_int(const char* s, int* out) {
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    // The limits also catch numbers too long for a long, which strtol clamps to its extremes, and
    // keep the narrowing to int exact. Negative values pass here; the scene range is checked once
    // the demo is loaded.
    if (end == s || *end != '\0' || v < -1000000 || v > 1000000) return false;
    *out = int(v);
    return true;
}

// The first problem with the words, naming the option and its value; "" when
// they ask for one file's values at one frame.
std::string parse_args(int argc, char** argv, AtArgs* a) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        const bool frame_option = strcmp(arg, "--at") == 0 || strcmp(arg, "--local") == 0;
        // Stops before any branch below reads argv[++i] past the last word.
        if ((frame_option || strcmp(arg, "--scene") == 0) && !has_value) {
            return std::string(arg) + " needs an argument";
        } else if (strcmp(arg, "--at") == 0) {
            if (!parse_float(argv[++i], &a->at)) return std::string("Bad --at value '") + argv[i] + "': use a frame number";
            a->have_at = true;
        } else if (strcmp(arg, "--local") == 0) {
            if (!parse_float(argv[++i], &a->local)) {
                return std::string("Bad --local value '") + argv[i] + "': use a frame number";
            }
            a->have_local = true;
        } else if (strcmp(arg, "--scene") == 0) {
            if (!parse_int(argv[++i], &a->scene)) {
                return std::string("Bad --scene value '") + argv[i] + "': use a scene index";
            }
            a->have_scene = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return std::string("unknown option '") + arg + "' with --at, --scene or --local";
        } else if (a->path) {
            return std::string("one file at a time, not also '") + arg + "'";
        } else {
            a->path = arg;
        }
    }
    if (!a->path) return "no FILE given";
    // Either a global frame, or a scene with its own frame; not both.
    if (a->have_at && (a->have_scene || a->have_local)) return "--at does not go with --scene or --local";
    // With neither --at nor --scene the message takes --local to be present, which holds whenever
    // inspect_at_requested is true for the same words.
    if (!a->have_at && !a->have_scene) return "--local needs --scene N";
    if (!a->have_at && !a->have_local) return "--scene needs --local FRAME";
    return "";
}

// The strip the renderer's timeline shows at a global frame: the frame is
// floored, a strip covers gstart <= f < gend, and only a strictly higher
// channel replaces the best so far, so the first of equal channels wins.
int active_strip(const Demo* demo, float global_frame) {
    // For a strip from 10 to 20, frame 19.9 floors to 19 and is covered, while 20.0 is not.
    // Negative frames go down as well: -0.5 becomes -1.
    double f = std::floor(double(global_frame));
    int best = -1;
    // Starting at -1 lets channel 0 win, while a strip with a negative channel is never chosen.
    int32_t best_channel = -1;
    int n = demo->strip_count < DEMO_MAX_STRIPS ? demo->strip_count : DEMO_MAX_STRIPS;
    for (int i = 0; i < n; ++i) {
        const Strip& s = demo->strips[i];
        if (double(s.gstart) <= f && f < double(s.gend) && s.channel > best_channel) {
            best = i;
            best_channel = s.channel;
        }
    }
    return best;
}

void print_floats(FILE* out, const float* v, int n) {
    // Each number brings its own leading space, so a row follows its label directly.
    for (int i = 0; i < n; ++i) fprintf(out, " %.9g", double(v[i]));
}

// Expects the scene's local frame, not the global one, and evaluates every track at that same
// frame, fraction included.
void print_scene_at(FILE* out, const Scene& sc, float frame) {
    float m[16];
    scene_cam_matrix(&sc, frame, m);
    if (sc.cam_driver) {
        // The matrix printed below has the opposite direction in the two cases, so one must be
        // inverted before a driven and a keyed camera can be compared.
        fprintf(out, "camera driven: camera-to-world matrix\n");
    } else {
        fprintf(out, "camera keyed: view matrix (world to camera), %d keys\n", sc.cam_key_count);
    }
    fprintf(out, "camera matrix");
    print_floats(out, m, 16);
    fprintf(out, "\n");
    fprintf(out, "fov %.9g near %.9g far %.9g ortho %d\n", double(scene_cam_fov_at(&sc, frame)),
            double(sc.near), double(sc.far), sc.ortho ? 1 : 0);
    // A scene that carries tracks of these names shows them again in the list below, which prints
    // every scalar track.
    fprintf(out, "env_bg_strength %.9g env_light_strength %.9g\n",
            double(scene_scalar_eval(&sc, "env_bg_strength", 1.0f, frame)),
            double(scene_scalar_eval(&sc, "env_light_strength", 1.0f, frame)));
    for (int i = 0; i < sc.scalar_count && sc.scalars; ++i) {
        const ScalarTrack& t = sc.scalars[i];
        // The precision bounds the read, so a name that fills its field without a terminating zero
        // does not run on.
        fprintf(out, "scene scalar \"%.*s\" %.9g\n", SCALAR_NAME_LEN, t.name,
                double(interpolate_scalar_keys(t.keys, t.keys ? t.key_count : 0, frame)));
    }

    int lights = sc.light_count < SCENE_MAX_LIGHTS ? sc.light_count : SCENE_MAX_LIGHTS;
    for (int i = 0; i < lights; ++i) {
        const Light& l = sc.lights[i];
        float pos[3], col[3];
        // A missing key array is passed with a count of 0, whatever count the light states; the
        // colour and scalar tracks are treated alike.
        interpolate_light(l.keys, l.keys ? l.key_count : 0, frame, pos, col);
        fprintf(out, "light %d position", i);
        print_floats(out, pos, 3);
        fprintf(out, " color");
        print_floats(out, col, 3);
        fprintf(out, " radius %.9g\n", double(l.radius));
    }

    int draws = sc.mesh_count < SCENE_MAX_MESHES ? sc.mesh_count : SCENE_MAX_MESHES;
    for (int i = 0; i < draws; ++i) {
        const SceneMesh& mesh = sc.meshes[i];
        float model[16], rgba[4];
        mesh_compute_model(&sc, &mesh, frame, model);
        interpolate_color_keys(mesh.color_keys, mesh.color_keys ? mesh.color_key_count : 0, frame,
                               rgba);
        // Hidden draws are printed too, so the number after "draw" is the index into the scene's
        // meshes.
        fprintf(out, "draw %d visible %d%s%s model", i, mesh_visible_at_frame(&mesh, frame) ? 1 : 0,
                mesh.follows_camera ? " follows-camera" : "", mesh.driver ? " driven" : "");
        print_floats(out, model, 16);
        fprintf(out, " color");
        print_floats(out, rgba, 4);
        fprintf(out, "\n");
        for (int k = 0; k < mesh.scalar_count && mesh.scalars; ++k) {
            const ScalarTrack& t = mesh.scalars[k];
            fprintf(out, "draw %d scalar \"%.*s\" %.9g\n", i, SCALAR_NAME_LEN, t.name,
                    double(interpolate_scalar_keys(t.keys, t.keys ? t.key_count : 0, frame)));
        }
    }
}

}  // namespace

// Only looks for the words and checks no values; parse_args reports what is wrong with them.
bool inspect_at_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--at") == 0 || strcmp(argv[i], "--local") == 0 ||
            strcmp(argv[i], "--scene") == 0)
            return true;
    return false;
}

int inspect_at_main(int argc, char** argv) {
    AtArgs a;
    const std::string problem = parse_args(argc, argv, &a);
    if (!problem.empty()) {
        fprintf(stderr, "nivra-inspect: %s\n", problem.c_str());
        inspect_print_usage_line(stderr);
        return 2;
    }
    Inspection in;
    if (!inspect_read(a.path, &in)) {
        fprintf(stderr, "nivra-inspect: failed to load '%s'\n", a.path);
        // Released after a failed read as well, since the Inspection may be partly filled.
        inspect_release(&in);
        return 1;
    }
    const Demo* demo = in.demo;
    int scene_count = demo->scene_count < DEMO_MAX_SCENES ? demo->scene_count : DEMO_MAX_SCENES;
    int si = a.scene;
    float local = a.local;
    int status = 0;
    if (a.have_at) {
        int strip = active_strip(demo, a.at);
        // A gap between strips is a valid answer, not an error, hence status 0.
        if (strip < 0) {
            printf("global %.9g: no strip\n", double(a.at));
            inspect_release(&in);
            return 0;
        }
        // With gstart 100 and sstart 10, global frame 104.5 gives local frame 14.5: the floor in
        // active_strip picks the strip but does not round the result.
        const Strip& s = demo->strips[strip];
        si = s.scene;
        // The unreduced global frame, so fractions reach the scene.
        local = float(s.sstart) + (a.at - float(s.gstart));
        // Printed before the scene is checked, so the strip and its scene number are shown even
        // when that scene does not exist.
        printf("global %.9g: strip %d channel %d scene %d local %.9g\n", double(a.at), strip,
               s.channel, s.scene, double(local));
        if (si < 0 || si >= scene_count) {
            fprintf(stderr, "nivra-inspect: strip %d names scene %d, which does not exist\n", strip,
                    si);
            // A bad scene number from the demo's strip counts as a failure of the file (1); one
            // typed after --scene counts as a bad command line (2).
            status = 1;
        }
    } else if (si < 0 || si >= scene_count) {
        fprintf(stderr, "nivra-inspect: no scene %d (the demo has %d)\n", si, scene_count);
        status = 2;
    }
    if (status == 0) {
        // Reached only with si inside 0 to scene_count - 1, as both ways of choosing the scene set
        // a nonzero status otherwise.
        const Scene& sc = demo->scenes[si];
        printf("scene %d \"%.*s\" local %.9g\n", si, SCENE_NAME_LEN, sc.name, double(local));
        print_scene_at(stdout, sc, local);
    }
    inspect_release(&in);
    return status;
}

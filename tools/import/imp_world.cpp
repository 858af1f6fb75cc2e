#include "imp_world.h"

#include <cmath>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

bool has_track(const DwScene& sc, const char* name) {
    for (const DwScalarTrack& t : sc.scalars)
        if (t.name == name) return true;
    return false;
}

void add_once(DwScene* sc, const char* name, int32_t frame, float value) {
    if (!has_track(*sc, name)) sc->scalars.push_back({name, {{frame, value}}});
}

// Filmic's looks under the names Blender's configuration gives them; the
// order is the player's table's (tools/view_lut).
const char* const kLooks[] = {"None",
                              "Very High Contrast",
                              "High Contrast",
                              "Medium High Contrast",
                              "Medium Contrast",
                              "Medium Low Contrast",
                              "Low Contrast",
                              "Very Low Contrast"};

}  // namespace

void imp_opt_in_sun(DwScene* sc, int32_t frame) { add_once(sc, "sun_light", frame, 1.0f); }

void imp_opt_in_bounce(DwScene* sc, int32_t frame) { add_once(sc, "bounce_light", frame, 1.0f); }

void imp_second_sun(DwScene* sc, int32_t frame, const float dir[3], const float irradiance[3]) {
    static const char* const kDir[3] = {"sun2_dir_x", "sun2_dir_y", "sun2_dir_z"};
    static const char* const kColor[3] = {"sun2_color_r", "sun2_color_g", "sun2_color_b"};
    for (int k = 0; k < 3; ++k) {
        add_once(sc, kDir[k], frame, dir[k]);
        add_once(sc, kColor[k], frame, irradiance[k]);
    }
}

void imp_view_tracks(const ImpView& view, DwScene* sc, int32_t frame) {
    add_once(sc, "view_transform", frame, float(view.transform));
    add_once(sc, "view_look", frame, float(view.look));
    add_once(sc, "view_exposure", frame, view.exposure);
    add_once(sc, "view_gamma", frame, view.gamma);
}

bool imp_view_transform_of(const std::string& name, int* out) {
    if (name == "Standard") {
        *out = 1;
    } else if (name == "Filmic") {
        *out = 2;
    } else {
        return false;
    }
    return true;
}

bool imp_view_look_of(const std::string& name, int* out) {
    // Blender lists a view's looks prefixed by the view ("Filmic - High Contrast").
    std::string n = name.rfind("Filmic - ", 0) == 0 ? name.substr(9) : name;
    for (int i = 0; i < int(sizeof kLooks / sizeof kLooks[0]); ++i)
        if (n == kLooks[i]) {
            *out = i;
            return true;
        }
    return false;
}

void imp_env_turn(float* rgb, int w, int h, double radians) {
    if (w <= 0 || h <= 0) return;
    // u = 0.5 - phi / (2 pi): what was at phi + a lies a / (2 pi) of the
    // width to the left (lower u), so every column moves right by that much.
    // Whole turns first, so that a large angle keeps its fraction.
    double shift = std::remainder(radians / (2.0 * PI), 1.0) * double(w);
    if (shift < 0.0) shift += double(w);
    if (!(shift >= 0.0 && shift < double(w))) shift = 0.0;
    const int whole = int(std::floor(shift));
    const float t = float(shift - double(whole));
    if (whole == 0 && t == 0.0f) return;
    std::vector<float> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        float* line = rgb + size_t(y) * size_t(w) * 3;
        row.assign(line, line + size_t(w) * 3);
        for (int x = 0; x < w; ++x) {
            // The new column x shows the old column x - shift.
            const int a = ((x - whole) % w + w) % w;
            const int b = (a - 1 + w) % w;
            for (int k = 0; k < 3; ++k)
                line[size_t(x) * 3 + size_t(k)] =
                    row[size_t(a) * 3 + size_t(k)] * (1.0f - t) + row[size_t(b) * 3 + size_t(k)] * t;
        }
    }
}

// Procedural skies as radiance functions of a world direction (Z up), baked
// into equirectangular images: u = -atan2(y, x) / 2pi + 0.5, v = acos(z) / pi.
#include "showcase/sc_sky.h"

#include <cmath>
#include <cstdio>

#include "showcase/sc_math.h"

namespace {

// Computes three skies and encodes each as an environment image with a matching directional light.
// sc_make_skies pairs a Sky with a radiance function, and bake calls that function once per pixel,
// then appends the result to the list in the order sunset, day, studio. sky_sun is the shared
// source of sun directions for the painted discs, the stored lights and sc_sky_sun_dir, so they
// agree. Directions inside the painting code point towards the sun, while those handed out point
// the way the light travels.
const double kPi = 3.14159265358979323846;

// Radiance, not display colour: values go far above 1, up to 2000 for the midday sun disc.
struct Rgb {
    double r, g, b;
};
Rgb rgb(double r, double g, double b) { return {r, g, b}; }
Rgb add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb mul(Rgb a, double s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb lerp(Rgb a, Rgb b, double t) { return {sc_mix(a.r, b.r, t), sc_mix(a.g, b.g, t), sc_mix(a.b, b.b, t)}; }

double elevation(ScV3 d) { return sc_atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)); }

ScV3 dir_of(double az, double el) { return sc_v3(sc_cos(el) * sc_cos(az), sc_cos(el) * sc_sin(az), sc_sin(el)); }

struct Sky {
    ScV3 sun;        // towards the sun
    // A value above 1 switches the disc off, since no cosine can exceed it; the studio uses 2.0.
    double sun_cos;  // cosine of the disc's angular radius
    Rgb sun_rgb;     // disc radiance
};

// Bright disc plus a glow around it.
Rgb sun_term(const Sky& s, ScV3 d, double glow, double glow_sharp) {
    double c = sc_dot(d, s.sun);
    Rgb out = rgb(0, 0, 0);
    if (c > s.sun_cos) out = s.sun_rgb;
    double g = sc_exp((c - 1.0) * glow_sharp) * glow;
    // The glow is given in thousandths of the disc radiance: 40 adds 4 percent of it when looking
    // straight at the sun.
    return add(out, mul(s.sun_rgb, g / 1000.0));
}

// Cloud density in [0, 1] from longitude u (wraps) and elevation.
double clouds(double u, double el, uint32_t seed, double cover) {
    if (el < 0.0) return 0.0;
    // Scaling u by 24 with a period of 24 closes the seam where u wraps. The elevation term
    // reaches 7 of its limit of 14 within the first 0.15 radians, which squeezes clouds into thin
    // layers near the horizon.
    double n = sc_fbm2(u * 24.0, el * 14.0 / (0.15 + el), 5, 24, seed);
    // The second factor fades clouds in over the lowest 0.05 radians, so they do not end in a hard
    // line at the horizon.
    return sc_smoothstep(cover, cover + 0.25, n) * sc_smoothstep(0.0, 0.05, el);
}

Rgb sunset(const Sky& s, ScV3 d, double u) {
    double el = elevation(d);
    // Compares compass directions only: 1 on the sun's side, 0 on the opposite side.
    double toward = sc_dot(sc_normalize(sc_v3(d.x, d.y, 0)), sc_normalize(sc_v3(s.sun.x, s.sun.y, 0))) * 0.5 + 0.5;
    Rgb zenith = rgb(0.3, 0.26, 0.5);
    Rgb horizon = lerp(rgb(1.4, 0.7, 0.75), rgb(4.5, 2.0, 0.6), toward * toward);
    // Falls from 1 at the horizon to about 0.017 at an elevation of 1 radian and stays there up to
    // the zenith.
    double h = sc_pow(1.0 - sc_clamp(el, 0.0, 1.0) / (kPi / 2), 4.0);
    Rgb sky = lerp(zenith, horizon, h);
    if (el < 0.0) {
        Rgb ground = rgb(0.25, 0.2, 0.14);
        // Starts from the horizon colour, so sky and ground meet without a seam.
        sky = lerp(horizon, ground, sc_smoothstep(0.0, 0.08, -el));
    }
    double c = clouds(u, el, 71, 0.52);
    Rgb lit = lerp(rgb(0.25, 0.12, 0.3), rgb(3.2, 1.2, 0.45), toward * toward * (1.0 - sc_clamp(el * 2.0, 0, 1)));
    sky = lerp(sky, lit, c * 0.85);
    // Clouds hide up to 90 percent of the sun and its glow.
    return add(sky, mul(sun_term(s, d, 40.0, 30.0), 1.0 - c * 0.9));
}

Rgb day(const Sky& s, ScV3 d, double u) {
    double el = elevation(d);
    Rgb zenith = rgb(0.12, 0.3, 0.95);
    Rgb horizon = rgb(0.75, 0.9, 1.2);
    double h = sc_pow(1.0 - sc_clamp(el, 0.0, 1.0) / (kPi / 2), 3.0);
    Rgb sky = lerp(zenith, horizon, h);
    double c = sc_dot(d, s.sun);
    sky = add(sky, mul(rgb(1.0, 0.9, 0.7), 0.6 * sc_exp((c - 1.0) * 6.0)));  // bright halo
    if (el < 0.0) {
        Rgb ground = lerp(rgb(0.16, 0.19, 0.1), rgb(0.08, 0.12, 0.05), sc_smoothstep(0.0, 0.5, -el));
        // Replaces the sky colour computed so far, so the halo does not reach below the horizon.
        sky = lerp(horizon, ground, sc_smoothstep(0.0, 0.03, -el));
    }
    double cl = clouds(u, el, 91, 0.6);
    sky = lerp(sky, rgb(1.6, 1.6, 1.65), cl * 0.8);
    return add(sky, sun_term(s, d, 20.0, 200.0));
}

// A soft box: a rectangle in longitude/elevation with feathered edges.
double softbox(double az, double el, double caz, double cel, double waz, double wel) {
    // The difference is wrapped into -pi to pi so a box may straddle the seam: 3.0 against -3.0
    // gives 6.0, which becomes about -0.28.
    double da = az - caz;
    while (da > kPi) da -= 2 * kPi;
    while (da < -kPi) da += 2 * kPi;
    // waz and wel are half widths; the box is full strength up to 80 percent of them and zero at
    // the edge.
    double a = 1.0 - sc_smoothstep(waz * 0.8, waz, std::fabs(da));
    double b = 1.0 - sc_smoothstep(wel * 0.8, wel, std::fabs(el - cel));
    return a * b;
}

Rgb studio(const Sky&, ScV3 d, double) {
    double el = elevation(d);
    double az = sc_atan2(d.y, d.x);
    Rgb base = lerp(rgb(0.06, 0.06, 0.07), rgb(0.02, 0.02, 0.025), sc_clamp(el, 0.0, 1.0));
    if (el < 0.0) base = rgb(0.1, 0.095, 0.09);
    Rgb out = base;
    // Centred on the direction sky_sun returns for the studio; move both together.
    out = add(out, mul(rgb(1.0, 0.92, 0.8), 9.0 * softbox(az, el, 0.6, 0.6, 0.45, 0.28)));    // key
    out = add(out, mul(rgb(0.6, 0.75, 1.0), 2.5 * softbox(az, el, 2.7, 0.3, 0.6, 0.2)));     // fill
    out = add(out, mul(rgb(1.0, 0.6, 0.4), 14.0 * softbox(az, el, -1.7, 0.5, 0.08, 0.45)));  // rim strip
    out = add(out, mul(rgb(1.0, 1.0, 1.0), 4.0 * softbox(az, el, 0.0, 1.45, 3.2, 0.1)));     // ceiling
    return out;
}

bool bake(int W, Sky s, Rgb (*f)(const Sky&, ScV3, double), ScV3 sun_light_dir, Rgb sun_color,
          std::vector<DwEnv>* out) {
    int H = W / 2;
    std::vector<float> px((size_t)W * H * 3);
    for (int y = 0; y < H; y++) {
        // Sampling at pixel centres never hits a pole exactly, so the horizontal part that sunset
        // normalises is not zero.
        double theta = (y + 0.5) / H * kPi, st = sc_sin(theta), ct = sc_cos(theta);
        for (int x = 0; x < W; x++) {
            // Inverse of the longitude mapping: u = 0.25 gives phi = pi / 2, the +Y direction.
            double u = (x + 0.5) / W, phi = (0.5 - u) * 2.0 * kPi;
            ScV3 d = sc_v3(st * sc_cos(phi), st * sc_sin(phi), ct);
            Rgb c = f(s, d, u);
            float* p = &px[((size_t)y * W + x) * 3];
            p[0] = (float)c.r, p[1] = (float)c.g, p[2] = (float)c.b;
        }
    }
    DwEnv e;
    // On failure nothing is appended.
    if (!dw_avif_encode_env(px.data(), W, H, &e.image)) {
        std::fprintf(stderr, "nivra-showcase: cannot encode an environment map\n");
        return false;
    }
    e.sun_dir[0] = (float)sun_light_dir.x, e.sun_dir[1] = (float)sun_light_dir.y, e.sun_dir[2] = (float)sun_light_dir.z;
    e.sun_color[0] = (float)sun_color.r, e.sun_color[1] = (float)sun_color.g, e.sun_color[2] = (float)sun_color.b;
    out->push_back(std::move(e));
    return true;
}

// Towards each sky's sun (for the studio: its key light).
ScV3 sky_sun(int sky) {
    switch (sky) {
        case SC_SKY_SUNSET: return dir_of(-0.9, 0.07);
        case SC_SKY_DAY: return dir_of(0.7, 0.85);
        default: return dir_of(0.6, 0.6);
    }
}

}  // namespace

// Negated to give the direction of travel, as bake stores it.
void sc_sky_sun_dir(int sky, float out[3]) {
    ScV3 s = sky_sun(sky);
    out[0] = (float)-s.x, out[1] = (float)-s.y, out[2] = (float)-s.z;
}

bool sc_make_skies(int width, std::vector<DwEnv>* out) {
    out->clear();
    Sky set = {sky_sun(SC_SKY_SUNSET), sc_cos(0.025), rgb(900, 420, 150)};
    Sky noon = {sky_sun(SC_SKY_DAY), sc_cos(0.02), rgb(2000, 1900, 1700)};
    Sky room = {sky_sun(SC_SKY_STUDIO), 2.0, rgb(0, 0, 0)};
    // Stops at the first failure, leaving the skies already finished in the list.
    return bake(width, set, sunset, sc_scale(set.sun, -1), rgb(1.0, 0.5, 0.2), out) &&
           bake(width, noon, day, sc_scale(noon.sun, -1), rgb(1.0, 0.95, 0.85), out) &&
           bake(width, room, studio, sc_scale(room.sun, -1), rgb(1.0, 0.92, 0.8), out);
}

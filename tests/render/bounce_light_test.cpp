// Light bounced off the scene, through the real scripts and shaders: a white
// floor under a sun over a black world, and above it a square facing down,
// which neither the sun nor the black sky reaches. With the demo's
// "bounce_light" track the square is lit by the floor: its irradiance is
// the floor's radiance (GGX and Lambert under the sun, dark where the
// square's shadow falls) averaged with the cosine about its normal, its
// reflection the same about the mirror direction, both as seen from the
// scene probe's point, and its radiance what the image-based lighting
// formula gives for them. Without the track it stays black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "render_harness.h"
#include "shaders/shading_reference.h"

using namespace render_test;
using shader_test::V3;
using shader_test::v3;

namespace {

const double E = 2.0;                    // the sun's irradiance at normal incidence
const double SUN[3] = {0.6, 0.0, -0.8};  // the direction its light travels
const double FLOOR_HALF = 20.0;          // the floor spans -20 .. 20 in x and y, at z 0
const double SQUARE_Z = 2.0, SQUARE_Y = 5.0, SQUARE_HALF = 2.0;  // the square, centred on x 0
const V3 CAMERA = v3(0, 0, 1);           // looking along +y, z up
const float SCENE_FOV = 0.8f;

shader_test::Material floor_material() {
    shader_test::Material m;
    m.base = v3(0.8, 0.8, 0.8);
    m.roughness = 1.0;
    return m;
}

// GGX specular and Lambert diffuse of the sun at a floor point, towards the
// unit vector v.
double floor_radiance(V3 v) {
    using namespace shader_test;
    const shader_test::Material m = floor_material();
    const V3 n = v3(0, 0, 1), l = v3(-SUN[0], -SUN[1], -SUN[2]);
    const V3 h = normalize(l + v);
    const double ndotl = dot(n, l), ndoth = dot(n, h), ndotv = std::max(dot(n, v), 1e-4), hdotv = dot(h, v);
    const double alpha = m.roughness * m.roughness, alpha2 = alpha * alpha;
    const double dd = ndoth * ndoth * (alpha2 - 1) + 1;
    const double d = alpha2 / (REF_PI * dd * dd);
    const double k = alpha / 2;
    const double g = ndotl / (ndotl * (1 - k) + k) * ndotv / (ndotv * (1 - k) + k);
    const double f0 = f0_of(m).x;
    const double f = f0 + (1 - f0) * std::pow(1 - hdotv, 5.0);
    const double specular = f * d * g / (4 * ndotv * ndotl);
    const double diffuse = (1 - f) * m.base.x / REF_PI;
    return (diffuse + specular) * E * ndotl;
}

// Where the square's shadow falls on the floor.
bool in_shadow(double x, double y) {
    const double s = SQUARE_Z / -SUN[2];
    const double hx = x - SUN[0] * s, hy = y - SUN[1] * s;
    return std::fabs(hx) <= SQUARE_HALF && std::fabs(hy - SQUARE_Y) <= SQUARE_HALF;
}

// The cosine-weighted mean radiance arriving at `p` around the unit `axis`:
// the floor where a ray meets it, black past its edge and above.
double cosine_mean(V3 p, V3 axis) {
    using namespace shader_test;
    const V3 t1 = normalize(std::fabs(axis.z) < 0.9 ? v3(-axis.y, axis.x, 0) : v3(1, 0, 0) - axis * axis.x);
    const V3 t2 = v3(axis.y * t1.z - axis.z * t1.y, axis.z * t1.x - axis.x * t1.z, axis.x * t1.y - axis.y * t1.x);
    const int N_THETA = 400, N_PHI = 800;
    double sum = 0, weight = 0;
    for (int i = 0; i < N_THETA; ++i) {
        const double theta = (i + 0.5) / N_THETA * REF_PI / 2;
        for (int j = 0; j < N_PHI; ++j) {
            const double phi = (j + 0.5) / N_PHI * 2 * REF_PI;
            const V3 w = t1 * (std::sin(theta) * std::cos(phi)) + t2 * (std::sin(theta) * std::sin(phi)) +
                         axis * std::cos(theta);
            const double dw = std::cos(theta) * std::sin(theta);
            weight += dw;
            if (w.z >= 0) continue;
            const double t = -p.z / w.z;
            const double x = p.x + t * w.x, y = p.y + t * w.y;
            if (std::fabs(x) > FLOOR_HALF || std::fabs(y) > FLOOR_HALF || in_shadow(x, y)) continue;
            sum += floor_radiance(v3(-w.x, -w.y, -w.z)) * dw;
        }
    }
    return sum / weight;
}

// The probe's point as the frame driver places it: a fifth of the way from
// the mean of the objects' positions (the floor's origin, the square's
// centre) to the camera.
V3 probe_point() {
    const V3 mean = v3(0, SQUARE_Y / 2, SQUARE_Z / 2);
    return mean + (CAMERA - mean) * 0.2;
}

DwDemo bounce_demo(bool opt_in) {
    const float base[4] = {0.8f, 0.8f, 0.8f, 1};
    DwDemo d = quad_demo(base, 0.0f, 1.0f);
    black_world(&d);
    DwScene& s = d.scenes[0];
    for (int k = 0; k < 3; ++k) {
        s.env.sun_dir[k] = float(SUN[k]);
        s.env.sun_color[k] = float(E);
    }
    s.scalars.push_back({"sun_light", {{0, 1.0f}}});
    if (opt_in) s.scalars.push_back({"bounce_light", {{0, 1.0f}}});
    // The camera's view matrix: right +x, up +z, looking along +y.
    const float view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -float(CAMERA.x), -float(CAMERA.z),
                            float(CAMERA.y), 1};
    s.camera.keys = {dw_key_from_matrix(0, view)};
    // The quad is 20 x 20 facing +z: the floor doubles it, the square is a
    // fifth of it turned to face down.
    const float floor_m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.objects[0].track.keys = {dw_key_from_matrix(0, floor_m)};
    const float q = float(SQUARE_HALF / 10);
    const float square_m[16] = {q, 0, 0, 0, 0, -q, 0, 0, 0, 0, -q, 0, 0, float(SQUARE_Y), float(SQUARE_Z), 1};
    DwObject square = dw_object(0);
    square.track.keys = {dw_key_from_matrix(0, square_m)};
    square.materials = s.objects[0].materials;
    s.objects.push_back(square);
    return d;
}

// The window pixel that shows the square's centre.
void square_pixel(int* x, int* y) {
    const double h = std::tan(SCENE_FOV * 0.5);
    const double ndc_y = (SQUARE_Z - CAMERA.z) / (SQUARE_Y - CAMERA.y) / h;
    *x = WIN_W / 2;
    *y = int((ndc_y + 1) / 2 * WIN_H);
}

}  // namespace

TEST(BounceLight, ASquareAboveALitFloorIsLitByTheFloor) {
    ASSERT_TRUE(ready());
    int px = 0, py = 0;
    square_pixel(&px, &py);
    const V3 surface = v3(0, SQUARE_Y, SQUARE_Z);
    const V3 n = v3(0, 0, -1), v = shader_test::normalize(CAMERA - surface);
    const double irr = cosine_mean(probe_point(), n);
    // At roughness 1 the GGX distribution is flat (1 / pi): the reflection
    // is the cosine-weighted mean around the mirror direction.
    const double pf = cosine_mean(probe_point(), shader_test::reflect(v3(0, 0, 0) - v, n));
    const V3 want = shader_test::ibl(floor_material(), n, v, shader_test::splat(irr), shader_test::splat(pf));
    struct Case {
        const char* what;
        bool opt_in;
    } cases[] = {{"bounce_light", true}, {"bounce_light_off", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedDemo demo(bounce_demo(c.opt_in));
        ASSERT_TRUE(demo.ok());
        Frame f;
        ASSERT_TRUE(render(10, &f));
        save_still(f, c.what);
        std::printf("%s: square centre %d %d %d, the formulas %d (irradiance %.4f, reflection %.4f)\n", c.what,
                    f.at(px, py, 0), f.at(px, py, 1), f.at(px, py, 2), srgb_code(want.x), irr, pf);
        // The square's centre and its neighbours, away from its edges.
        for (int dx = -2; dx <= 2; dx += 2) {
            for (int ch = 0; ch < 3; ++ch) {
                const int got = f.at(px + dx, py, ch);
                if (c.opt_in) {
                    // 4% of the light (the ambient occlusion, the probe's half
                    // floats and the shadow map's soft edge), and 2 codes.
                    const double w[3] = {want.x, want.y, want.z};
                    const int lo = srgb_code(w[ch] * 0.96) - 2, hi = srgb_code(w[ch] * 1.04) + 2;
                    EXPECT_TRUE(got >= lo && got <= hi) << "at " << px + dx << "," << py << " ch " << ch << ": "
                                                        << got << " outside " << lo << ".." << hi << " (irradiance "
                                                        << irr << ")";
                } else {
                    EXPECT_LE(got, srgb_code(1.0 / 255) + 3) << "at " << px + dx << "," << py << " ch " << ch;
                }
            }
        }
    }
}

// Procedural textures. Every image tiles (noise with a period), so repeated
// mapping shows no seams.
#include "showcase/sc_tex.h"

#include <cmath>
#include <cstdio>

#include "showcase/sc_math.h"

namespace {

// Paints images texel by texel from periodic noise, sines and distance tests, then turns each into
// a named AVIF entry for the texture pool. Painters start from blank(), sample at texel centres
// and write through set(), which stores either gamma-curved colour or plain data. Height functions
// go through normal_map() instead, which differentiates them. sc_make_textures() runs the painters
// one by one and hands each result to encode(), which appends it, so the order of calls there
// fixes the slot numbers.
struct Image {
    int w, h;
    // Four bytes per texel, row by row without padding; encode() passes this buffer on as it is.
    std::vector<uint8_t> rgba;
};

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 128. The clamp keeps the
// result within a byte.
uint8_t byte_of(double v) { return (uint8_t)(int)(sc_clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

// Linear colour in, sRGB-ish bytes out (a plain 1/2.2 curve is enough for art).
uint8_t srgb_byte(double v) { return byte_of(sc_pow(sc_clamp(v, 0.0, 1.0), 1.0 / 2.2)); }

// Pass colour = false for normals and masks, whose numbers must survive unbent; alpha skips the
// curve either way. x and y are not checked against the image size.
void set(Image* im, int x, int y, double r, double g, double b, double a, bool colour) {
    uint8_t* p = &im->rgba[((size_t)y * im->w + x) * 4];
    p[0] = colour ? srgb_byte(r) : byte_of(r);
    p[1] = colour ? srgb_byte(g) : byte_of(g);
    p[2] = colour ? srgb_byte(b) : byte_of(b);
    p[3] = byte_of(a);
}

// Filled with 255, so a fresh image is opaque white.
Image blank(int w, int h) { return {w, h, std::vector<uint8_t>((size_t)w * h * 4, 255)}; }

// A height field turned into a tangent-space normal map (x right, y up in the image).
Image normal_map(int w, int h, double strength, double (*height)(double, double)) {
    Image im = blank(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double u = (x + 0.5) / w, v = (y + 0.5) / h, du = 1.0 / w, dv = 1.0 / h;
            // Since du is 1/w, the divisions cancel to one half: the slope is the height change
            // per texel. Neighbours differing by 0.02 in total give 0.01 at strength 1, so the
            // same height function looks flatter in a larger image.
            double hx = (height(u + du, v) - height(u - du, v)) * strength / (2 * du) / w;
            // Rows run downwards, so the sample above minus the one below gives the slope towards
            // the top. At the borders these samples fall just outside 0..1, which height functions
            // must accept.
            double hy = (height(u, v - dv) - height(u, v + dv)) * strength / (2 * dv) / h;
            ScV3 n = sc_normalize(sc_v3(-hx, -hy, 1.0));
            set(&im, x, y, n.x * 0.5 + 0.5, n.y * 0.5 + 0.5, n.z * 0.5 + 0.5, 1.0, false);
        }
    return im;
}

// Tiles: 8 x 8 per texture, thin grout lines, bevelled edges.
double tile_edge(double u, double v) {
    // Subtracting floor gives the position inside a cell, for negative input too. With u = 0.1 and
    // v = 0.0625, fu is 0.8 and fv 0.5, so the nearest edge is 0.2 away.
    double fu = u * 8.0 - std::floor(u * 8.0), fv = v * 8.0 - std::floor(v * 8.0);
    double d = fu < fv ? fu : fv;
    double d2 = (1.0 - fu) < (1.0 - fv) ? (1.0 - fu) : (1.0 - fv);
    return d < d2 ? d : d2;  // 0 at the grout, 0.5 in the middle
}
double tile_height(double u, double v) {
    double e = tile_edge(u, v);
    // The bevel climbs between 2% and 9% of a cell from the edge; nearer is flat grout, farther a
    // flat top with slight noise.
    return sc_smoothstep(0.02, 0.09, e) * 0.02 + sc_fbm2(u * 32, v * 32, 2, 32, 7) * 0.002;
}

double groove_height(double u, double v) {
    // A whole number of cycles, 24, lets the grooves meet where u wraps.
    double s = sc_sin(u * 2 * 3.14159265358979 * 24.0);
    return (s * 0.5 + 0.5) * 0.01 + sc_fbm2(u * 64, v * 16, 2, 64, 11) * 0.002;
}

double rock_value(double u, double v, uint32_t seed) { return sc_fbm2(u * 8, v * 8, 5, 8, seed); }

bool encode(const char* name, const Image& im, uint32_t filter, uint32_t wrap, uint32_t non_color,
            std::vector<DwTexture>* out) {
    DwTexture t;
    t.name = name;
    t.filter = filter;
    t.wrap = wrap;
    t.non_color = non_color;
    // On failure nothing is appended, so the list never holds an entry without its encoded image.
    if (!dw_avif_encode_rgba8(im.rgba.data(), im.w, im.h, &t.image)) {
        std::fprintf(stderr, "nivra-showcase: cannot encode texture %s\n", name);
        return false;
    }
    out->push_back(std::move(t));
    return true;
}

Image rock(int n) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            double a = rock_value(u, v, 3), b = sc_fbm2(u * 32, v * 32, 3, 32, 5);
            double g = 0.22 + 0.3 * a + 0.1 * b;
            set(&im, x, y, g * 1.05, g * 0.95, g * 0.85, 1, true);
        }
    return im;
}

// Sedimentary layers: bands along v, wobbling with noise.
Image strata(int n, uint32_t seed, double warm) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            // The wobble shifts the band's phase: noise of 1.0 moves it 0.15 in v, or 0.9 of one
            // of the six layers.
            double w = sc_fbm2(u * 4, v * 4, 3, 4, seed) * 0.15;
            double band = sc_sin((v + w) * 2 * 3.14159265358979 * 6.0) * 0.5 + 0.5;
            double grit = sc_fbm2(u * 32, v * 32, 2, 32, seed + 9);
            double g = 0.25 + 0.25 * band + 0.12 * grit;
            set(&im, x, y, g * (1.0 + 0.25 * warm), g * (0.92 + 0.05 * warm), g * (0.8 - 0.1 * warm), 1, true);
        }
    return im;
}

Image tiles(int n) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            int tx = (int)(u * 8), ty = (int)(v * 8);
            // Hashing the cell indices gives all texels of a tile the same pick, hence one glaze
            // per tile.
            double pick = sc_hash01((uint32_t)tx, (uint32_t)ty, 21);
            double e = tile_edge(u, v);
            double r, g, b;
            if (pick < 0.45) r = 0.05, g = 0.16, b = 0.32;        // deep blue
            else if (pick < 0.8) r = 0.55, g = 0.58, b = 0.6;    // white glaze
            else r = 0.05, g = 0.3, b = 0.3;                     // teal
            double glaze = 0.9 + 0.1 * sc_fbm2(u * 32, v * 32, 2, 32, 4);
            // The 0.03 limit must match tiles_mask(), or the gold and its metallic mask drift
            // apart. At 256 texels a cell spans 32, with texel centres 0.016 and 0.047 from the
            // edge, so one texel on each side of a boundary turns gold.
            if (e < 0.03) r = 0.9, g = 0.65, b = 0.25, glaze = 1.0;  // gold grout
            set(&im, x, y, r * glaze, g * glaze, b * glaze, 1, true);
        }
    return im;
}

Image tiles_mask(int n, bool metallic) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            double e = tile_edge(u, v);
            double grout = e < 0.03 ? 1.0 : 0.0;
            double val = metallic ? grout : (grout > 0 ? 0.35 : 0.08 + 0.1 * sc_fbm2(u * 16, v * 16, 3, 16, 8));
            set(&im, x, y, val, val, val, 1, false);
        }
    return im;
}

// Object-space normals of a unit sphere mapped by its longitude/latitude UVs,
// with hammer dents: normal = sphere normal tilted by a dimple field.
Image hammered(int w, int h) {
    Image im = blank(w, h);
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double u = (x + 0.5) / w, v = (y + 0.5) / h;
            double phi = u * 2 * pi, theta = v * pi;
            ScV3 n = sc_v3(sc_sin(theta) * sc_cos(phi), sc_sin(theta) * sc_sin(phi), sc_cos(theta));
            // Dimples on a jittered lattice in (u, v) space, scaled by latitude.
            double cu = u * 24, cv = v * 12;
            int iu = (int)std::floor(cu), iv = (int)std::floor(cv);
            double best = 9, du = 0, dv = 0;
            for (int a = -1; a <= 1; a++)
                for (int b = -1; b <= 1; b++) {
                    // Wrapping the column makes both ends of u hash the same dimples: column -1
                    // uses the jitter of column 23. The position below keeps the unwrapped index
                    // so distances stay continuous.
                    int pu = ((iu + a) % 24 + 24) % 24;
                    double ju = iu + a + 0.2 + 0.6 * sc_hash01((uint32_t)pu, (uint32_t)(iv + b), 31);
                    double jv = iv + b + 0.2 + 0.6 * sc_hash01((uint32_t)pu, (uint32_t)(iv + b), 32);
                    // Cells narrow towards the poles, which sin(theta) makes up for; the further
                    // factor 2 halves a dimple's width along the longitude.
                    double ddu = (cu - ju) * sc_sin(theta) * 2.0, ddv = cv - jv;
                    double d = ddu * ddu + ddv * ddv;
                    // The texel's own cell holds a point at most 0.8 cells away on each axis, so
                    // its squared distance is at most 3.2 and the starting 9 is always replaced.
                    if (d < best) best = d, du = ddu, dv = ddv;
                }
            // The tilt is offset times k: zero at a dimple's centre, strongest about 0.41 from it
            // (roughly 0.087), then fading out.
            double k = 0.35 * sc_exp(-best * 3.0);
            ScV3 east = sc_v3(-sc_sin(phi), sc_cos(phi), 0);
            ScV3 south = sc_v3(sc_cos(theta) * sc_cos(phi), sc_cos(theta) * sc_sin(phi), -sc_sin(theta));
            n = sc_normalize(sc_add(n, sc_add(sc_scale(east, du * k), sc_scale(south, dv * k))));
            set(&im, x, y, n.x * 0.5 + 0.5, n.y * 0.5 + 0.5, n.z * 0.5 + 0.5, 1, false);
        }
    return im;
}

// A banner: deep red field, gold chevron and a ring.
Image flag(int w, int h) {
    Image im = blank(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double u = (x + 0.5) / w, v = (y + 0.5) / h;
            double r = 0.62, g = 0.04, b = 0.05;
            // At mid-height the gold band covers u from 0.8 to 1.0; its arms slant back to the
            // left edge, about 0.36 to 0.44 from the middle.
            double chev = std::fabs(v - 0.5) * 0.9 + u * 0.4;
            if (chev > 0.32 && chev < 0.4) r = 0.95, g = 0.7, b = 0.2;
            // Doubling dx offsets the 2:1 image, keeping the ring round. Being tested later, the
            // ring covers the chevron where they meet.
            double dx = (u - 0.68) * 2.0, dy = v - 0.5, d = std::sqrt(dx * dx + dy * dy);
            if (d > 0.2 && d < 0.26) r = 0.95, g = 0.85, b = 0.7;
            double weave = 0.92 + 0.08 * sc_sin(x * 1.7) * sc_sin(y * 1.7);
            set(&im, x, y, r * weave, g * weave, b * weave, 1, true);
        }
    return im;
}

Image halftone(int n) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Dots on a 6-texel grid, shrinking from left to right across the window.
            double fx = (x % 6) - 2.5, fy = (y % 6) - 2.5, r2 = 1.0 + 5.0 * (1.0 - (double)x / n);
            // Squared distances in a 6 x 6 cell start at 0.5, 2.5, 4.5, 6.5, so dots have 16
            // texels at the left, 12 from 30% of the width and 4 from 70%.
            double on = (fx * fx + fy * fy) < r2 ? 1.0 : 0.0;
            set(&im, x, y, 0.15 + 0.85 * on, 0.45 + 0.55 * on, 1.0, 1, true);
        }
    return im;
}

Image ring_decal(int n) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double dx = (x + 0.5) / n - 0.5, dy = (y + 0.5) / n - 0.5, d = std::sqrt(dx * dx + dy * dy);
            // Fully transparent beyond 0.48, just inside the edge at 0.5, so the border repeats no
            // part of the ring. Colour is constant; alpha alone draws the shape.
            double ring = sc_smoothstep(0.36, 0.38, d) * (1.0 - sc_smoothstep(0.46, 0.48, d));
            double spokes = (sc_sin(sc_atan2(dy, dx) * 12.0) > 0.6 && d < 0.34 && d > 0.1) ? 1.0 : 0.0;
            double a = ring > spokes ? ring : spokes;
            set(&im, x, y, 1.0, 0.8, 0.45, a, true);
        }
    return im;
}

Image ground(int n) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            double patch = sc_fbm2(u * 4, v * 4, 4, 4, 41), blades = sc_fbm2(u * 64, v * 64, 2, 64, 43);
            // Patch noise below 0.45 is pure grass, above 0.65 pure dry earth, with a blend
            // between.
            double dry = sc_smoothstep(0.45, 0.65, patch);
            double r = sc_mix(0.1, 0.34, dry), g = sc_mix(0.3, 0.28, dry), b = sc_mix(0.04, 0.1, dry);
            double k = 0.75 + 0.5 * blades;
            set(&im, x, y, r * k, g * k, b * k, 1, true);
        }
    return im;
}

Image plaza(int n) {
    Image im = blank(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            // Concentric paving: rings of stones around the centre.
            double dx = u - 0.5, dy = v - 0.5, d = std::sqrt(dx * dx + dy * dy) * 16.0;
            double ring = d - std::floor(d);
            double ang = sc_atan2(dy, dx) / (2 * 3.14159265358979) + 0.5;
            // Ring k gets 6(k + 1) stones, 6 in the centre and 48 in ring 7, keeping stones
            // similar in length. The whole count puts a joint where the angle wraps.
            double seg = ang * std::floor(d + 1) * 6.0;
            double joint = (ring < 0.06 || seg - std::floor(seg) < 0.04) ? 0.55 : 1.0;
            double stone = 0.45 + 0.12 * sc_hash01((uint32_t)std::floor(d), (uint32_t)std::floor(seg), 5) +
                           0.08 * sc_fbm2(u * 32, v * 32, 2, 32, 6);
            set(&im, x, y, stone * joint * 1.05, stone * joint, stone * joint * 0.9, 1, true);
        }
    return im;
}

}  // namespace

// Keep the calls in ScTex order. The && chain stops at the first failure, leaving the entries
// already encoded in out. The three numbers are filter, wrap and non_color; the last must be 1 for
// images painted with colour = false.
bool sc_make_textures(std::vector<DwTexture>* out) {
    out->clear();
    return encode("rock_color.avif", rock(256), 0, 0, 0, out) &&
           encode("strata_xz.avif", strata(256, 51, 1.0), 0, 0, 0, out) &&
           encode("strata_yz.avif", strata(256, 52, 0.4), 0, 0, 0, out) &&
           encode("tiles_color.avif", tiles(256), 0, 0, 0, out) &&
           encode("tiles_normal.avif", normal_map(256, 256, 1.0, tile_height), 0, 0, 1, out) &&
           encode("tiles_metallic.avif", tiles_mask(256, true), 0, 0, 1, out) &&
           encode("tiles_roughness.avif", tiles_mask(256, false), 0, 0, 1, out) &&
           encode("hammered_object_normal.avif", hammered(256, 128), 0, 1, 1, out) &&
           encode("flag_color.avif", flag(512, 256), 0, 1, 0, out) &&
           encode("halftone_screen.avif", halftone(384), 1, 0, 0, out) &&
           encode("ring_decal.avif", ring_decal(128), 0, 2, 0, out) &&
           encode("ground_color.avif", ground(256), 0, 0, 0, out) &&
           encode("grooves_normal.avif", normal_map(256, 64, 1.0, groove_height), 0, 0, 1, out) &&
           encode("plaza_color.avif", plaza(256), 0, 0, 0, out);
}

// Deterministic elementary functions: range reduction and series in double
// precision, no fused multiply-adds (the build turns contraction off).
#include "showcase/sc_math.h"

#include <cmath>  // floor, sqrt, frexp, ldexp: exact on every IEEE machine

namespace {

// Supplies the showcase's scalar maths, repeatable noise and random numbers, and small vector,
// quaternion and view-matrix helpers. Sine and cosine share one range reduction followed by a
// series, and powers go through the logarithm and exponential here. A hash of lattice coordinates
// feeds the smooth noise, which the fractal sum then layers. Nothing is kept between calls except
// the random state that the caller owns and passes in.
const double kPi = 3.14159265358979323846;
const double kTwoPiHi = 6.28318530717958623200;  // 2 pi split in two parts so
const double kTwoPiLo = 2.44929359829470635445e-16;  // the reduction stays exact
const double kLn2 = 0.69314718055994530942;

// sin(r) for |r| <= pi/4 (Taylor, enough terms for double precision there).
double sin_core(double r) {
    double r2 = r * r, term = r, sum = r;
    for (int n = 1; n <= 11; n++) {
        term = -term * r2 / (double)((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double cos_core(double r) {
    double r2 = r * r, term = 1.0, sum = 1.0;
    for (int n = 1; n <= 11; n++) {
        term = -term * r2 / (double)((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// Reduces x to r in [-pi/4, pi/4] and a quadrant 0..3.
double reduce(double x, int* quadrant) {
    // k is the nearest whole number of turns, and its high part is subtracted before the small
    // correction. For x = 3, k is 0 and q is 2, so r = 3 - pi = -0.1416 in quadrant 2, and sc_sin
    // returns -sin(-0.1416) = 0.1411.
    double k = std::floor(x / kTwoPiHi + 0.5);
    double r = (x - k * kTwoPiHi) - k * kTwoPiLo;  // now in about [-pi, pi]
    double q = std::floor(r / (kPi / 2) + 0.5);
    r = r - q * (kPi / 2);
    // q lies between -2 and 2, and C++ remainders keep the sign, so the second modulo turns -1
    // into 3 and -2 into 2.
    int qi = (int)q;
    *quadrant = ((qi % 4) + 4) % 4;
    return r;
}

// Each step can be undone, so different inputs give different outputs. Zero maps to zero, which is
// why sc_hash01 adds a constant in its innermost call.
uint32_t mix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

}  // namespace

double sc_sin(double x) {
    int q;
    double r = reduce(x, &q);
    switch (q) {
        case 0: return sin_core(r);
        case 1: return cos_core(r);
        case 2: return -sin_core(r);
        default: return -cos_core(r);
    }
}

double sc_cos(double x) { return sc_sin(x + kPi / 2); }

double sc_exp(double x) {
    // The limits keep the power of two in range for a double: at 700, k is 1010, below the
    // overflow point of 1024.
    if (x < -700.0) return 0.0;
    if (x > 700.0) x = 700.0;
    double k = std::floor(x / kLn2 + 0.5);
    // r stays within about 0.35 of zero, so sixteen terms are enough. For x = 1, k is 1, r is
    // 0.3069, the series gives 1.3591, and doubling that gives 2.7183.
    double r = x - k * kLn2;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 16; n++) {
        term = term * r / (double)n;
        sum += term;
    }
    return std::ldexp(sum, (int)k);
}

double sc_log(double x) {
    // The negated test also catches NaN, and the result is a large finite number instead of minus
    // infinity.
    if (!(x > 0.0)) return -1e300;
    int e;
    double m = std::frexp(x, &e);  // m in [0.5, 1)
    // Centring m around 1 keeps s within about 0.172, so the series in s converges fast. For x =
    // 8, frexp gives 0.5 and 4, this makes them 1 and 3, and the result is 3 ln 2.
    if (m < 0.70710678118654752440) m *= 2.0, e -= 1;
    double s = (m - 1.0) / (m + 1.0), s2 = s * s, term = s, sum = s;
    for (int n = 1; n <= 20; n++) {
        term *= s2;
        sum += term / (double)(2 * n + 1);
    }
    return 2.0 * sum + (double)e * kLn2;
}

// A base of zero or less gives 0 whatever the exponent, even when y is 0.
double sc_pow(double x, double y) { return x > 0.0 ? sc_exp(y * sc_log(x)) : 0.0; }

double sc_atan2(double y, double x) {
    // atan of |t| <= 1 by argument halving and a short series.
    double ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    // Without this test the division below would be 0 / 0.
    if (ax == 0.0 && ay == 0.0) return 0.0;
    bool swap = ay > ax;
    double t = swap ? ax / ay : ay / ax;
    // Three halvings bring t from at most 1 down to about 0.098, which the factor of 8 after the
    // series makes up for.
    for (int i = 0; i < 3; i++) t = t / (1.0 + std::sqrt(1.0 + t * t));  // atan(t) = 2 atan(t')
    double t2 = t * t, term = t, sum = t;
    for (int n = 1; n <= 12; n++) {
        term = -term * t2;
        sum += term / (double)(2 * n + 1);
    }
    double a = sum * 8.0;
    if (swap) a = kPi / 2 - a;
    // The mirror for negative x must come before the sign of y. For y = 1, x = -1, a is pi/4, then
    // 3 pi/4, and stays positive.
    if (x < 0) a = kPi - a;
    return y < 0 ? -a : a;
}

double sc_clamp(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }
double sc_mix(double a, double b, double t) { return a + (b - a) * t; }
double sc_smoothstep(double e0, double e1, double x) {
    // e0 and e1 must differ, since their difference is the divisor.
    double t = sc_clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double sc_hash01(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = mix32(a * 0x9e3779b9U ^ mix32(b * 0x85ebca6bU ^ mix32(c * 0xc2b2ae35U + 0x27d4eb2fU)));
    // The top 24 bits over 2^24 give a value from 0 up to but not including 1, which a double
    // holds exactly.
    return (double)(h >> 8) / 16777216.0;
}

double sc_noise2(double x, double y, int period, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    double tx = x - fx, ty = y - fy;
    int ix = (int)fx, iy = (int)fy;
    auto lattice = [&](int i, int j) {
        // The double modulo also wraps negative cells: with period 4, cell -1 becomes 3. A period
        // of 0 leaves the noise unbounded.
        if (period > 0) i = ((i % period) + period) % period, j = ((j % period) + period) % period;
        return sc_hash01((uint32_t)i, (uint32_t)j, seed);
    };
    double sx = tx * tx * (3.0 - 2.0 * tx), sy = ty * ty * (3.0 - 2.0 * ty);
    double a = sc_mix(lattice(ix, iy), lattice(ix + 1, iy), sx);
    double b = sc_mix(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), sx);
    return sc_mix(a, b, sy);
}

double sc_fbm2(double x, double y, int octaves, int period, uint32_t seed) {
    double sum = 0.0, weight = 0.5, norm = 0.0;
    for (int o = 0; o < octaves; o++) {
        // Each octave gets its own seed, so the layers do not repeat one another.
        sum += weight * sc_noise2(x, y, period, seed + (uint32_t)o * 131u);
        norm += weight;
        x *= 2.0, y *= 2.0, weight *= 0.5;
        // The period doubles with the coordinates, so every octave still closes on the same tile.
        if (period > 0) period *= 2;
    }
    // Dividing by the summed weights keeps the result in the range of a single octave; three
    // octaves sum to 0.875. At least one octave is needed, or this is 0 / 0.
    return sum / norm;
}

double sc_random01(ScRandom* r) {
    // Xorshift never leaves zero, so a zero state is replaced by a fixed seed.
    uint32_t s = r->state ? r->state : 0x12345678U;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    r->state = s;
    return (double)(s >> 8) / 16777216.0;
}

ScV3 sc_v3(double x, double y, double z) { return {x, y, z}; }
ScV3 sc_add(ScV3 a, ScV3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ScV3 sc_sub(ScV3 a, ScV3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ScV3 sc_scale(ScV3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double sc_dot(ScV3 a, ScV3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ScV3 sc_cross(ScV3 a, ScV3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double sc_length(ScV3 a) { return std::sqrt(sc_dot(a, a)); }
ScV3 sc_normalize(ScV3 a) {
    double l = sc_length(a);
    // A vector too short to have a direction becomes +Z, so callers get a unit vector without
    // dividing by zero.
    return l > 1e-12 ? sc_scale(a, 1.0 / l) : sc_v3(0, 0, 1);
}

void sc_quat_axis(ScV3 axis, double angle, float q[4]) {
    ScV3 n = sc_normalize(axis);
    double s = sc_sin(angle * 0.5);
    // Stored as x, y, z, w, the order sc_quat_mul also reads.
    q[0] = (float)(n.x * s), q[1] = (float)(n.y * s), q[2] = (float)(n.z * s), q[3] = (float)sc_cos(angle * 0.5);
}

void sc_quat_mul(const float a[4], const float b[4], float o[4]) {
    // Both inputs are copied first, so o may be the same array as a or b. The product applies b's
    // rotation first, then a's.
    double ax = a[0], ay = a[1], az = a[2], aw = a[3], bx = b[0], by = b[1], bz = b[2], bw = b[3];
    o[0] = (float)(aw * bx + ax * bw + ay * bz - az * by);
    o[1] = (float)(aw * by - ax * bz + ay * bw + az * bx);
    o[2] = (float)(aw * bz + ax * by - ay * bx + az * bw);
    o[3] = (float)(aw * bw - ax * bx - ay * by - az * bz);
}

void sc_look_at_view(ScV3 eye, ScV3 target, float m[16]) {
    ScV3 f = sc_normalize(sc_sub(target, eye));
    ScV3 s = sc_normalize(sc_cross(f, sc_v3(0, 0, 1)));
    ScV3 u = sc_cross(s, f);
    // Rows of the rotation are s, u, -f.
    m[0] = (float)s.x, m[4] = (float)s.y, m[8] = (float)s.z;
    m[1] = (float)u.x, m[5] = (float)u.y, m[9] = (float)u.z;
    m[2] = (float)-f.x, m[6] = (float)-f.y, m[10] = (float)-f.z;
    m[3] = m[7] = m[11] = 0.0f;
    // The translation is the eye taken through the rotation and negated, so the eye lands on the
    // origin and the target on the negative Z axis. The matrix is stored column by column.
    m[12] = (float)-sc_dot(s, eye);
    m[13] = (float)-sc_dot(u, eye);
    m[14] = (float)sc_dot(f, eye);
    m[15] = 1.0f;
}

// Driver expressions are interpreted straight from their text at every
// evaluation: recursive descent over the characters, no tokens, no tree.
#include "scene_keys/driver.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Position in the text and the bound variable; lives on the caller's stack.
struct ExprState {
    const char* p;
    float frame;
};

float parse_expression(ExprState& st);

inline void skip_spaces(ExprState& st) {
    while (*st.p == ' ') ++st.p;
}

inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain decimals such as "0.0155" without calling strtof, for speed. The
// result is the same float: the digits form an integer below 2^24 and the
// divisor a power of ten up to 10^10, both exact in single precision, so the
// one division rounds the exact quotient once, as strtof does. Anything else
// (signs, exponents, hex, longer digit strings, the special words) returns
// false and goes to strtof.
bool read_plain_decimal(const char* s, const char** end, float* out) {
    static const float kPow10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                     1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const uint32_t kMaxExact = 1u << 24;
    uint32_t mant = 0;
    int digits = 0;
    int frac = 0;
    const char* p = s;
    for (; is_digit(*p); ++p, ++digits) {
        mant = mant * 10u + uint32_t(*p - '0');
        if (mant > kMaxExact) return false;
    }
    if (*p == '.') {
        ++p;
        for (; is_digit(*p); ++p, ++digits, ++frac) {
            mant = mant * 10u + uint32_t(*p - '0');
            if (mant > kMaxExact || frac >= 10) return false;
        }
    }
    if (digits == 0 || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
    *out = float(mant) / kPow10[frac];
    *end = p;
    return true;
}

// The argument of "(" or of a function: an expression, then a ")" if present.
float parse_group(ExprState& st) {
    float v = parse_expression(st);
    skip_spaces(st);
    if (*st.p == ')') ++st.p;
    return v;
}

// The recognition order matters: "(" first, then the three functions, then
// the variable, and only then a number, so "frame2" is the variable followed by
// an unread digit while "frames" falls through to a number that reads nothing.
float parse_primary(ExprState& st) {
    skip_spaces(st);
    const char* s = st.p;
    if (s[0] == '(') {
        st.p += 1;
        return parse_group(st);
    }
    if (s[0] == 's' && s[1] == 'i' && s[2] == 'n' && s[3] == '(') {
        st.p += 4;
        return std::sin(parse_group(st));
    }
    if (s[0] == 'c' && s[1] == 'o' && s[2] == 's' && s[3] == '(') {
        st.p += 4;
        return std::cos(parse_group(st));
    }
    if (s[0] == 'a' && s[1] == 'b' && s[2] == 's' && s[3] == '(') {
        st.p += 4;
        return std::fabs(parse_group(st));
    }
    if (strncmp(s, "frame", 5) == 0 && !is_letter(s[5]) && s[5] != '_') {
        st.p += 5;
        return st.frame;
    }
    float v = 0.0f;
    const char* fast_end = nullptr;
    if (read_plain_decimal(s, &fast_end, &v)) {
        st.p = fast_end;
        return v;
    }
    char* end = nullptr;
    v = strtof(s, &end);
    if (end == s) return 0.0f;  // nothing readable: the callers' loops stop here
    st.p = end;
    return v;
}

float parse_unary(ExprState& st) {
    skip_spaces(st);
    if (*st.p == '-') {
        ++st.p;
        return -parse_primary(st);
    }
    if (*st.p == '+') ++st.p;
    return parse_primary(st);
}

float parse_term(ExprState& st) {
    float v = parse_unary(st);
    for (;;) {
        skip_spaces(st);
        if (*st.p == '*') {
            ++st.p;
            v *= parse_unary(st);
        } else if (*st.p == '/') {
            ++st.p;
            float d = parse_unary(st);
            // A zero divisor (either sign) gives 0 rather than an infinity.
            v = (d == 0.0f) ? 0.0f : v / d;
        } else {
            return v;
        }
    }
}

float parse_expression(ExprState& st) {
    float v = parse_term(st);
    for (;;) {
        skip_spaces(st);
        if (*st.p == '+') {
            ++st.p;
            v += parse_term(st);
        } else if (*st.p == '-') {
            ++st.p;
            v -= parse_term(st);
        } else {
            return v;
        }
    }
}

// Every nesting level consumes at least one character, so holding the text to
// 127 characters also bounds the recursion depth. Text that fills its buffer
// without a terminator is read through a terminated copy.
float eval_bounded(const char* text, float frame) {
    const char* src = text;
    char copy[DRIVER_EXPR_LEN];
    if (memchr(text, '\0', DRIVER_EXPR_LEN) == nullptr) {
        memcpy(copy, text, DRIVER_EXPR_LEN - 1);
        copy[DRIVER_EXPR_LEN - 1] = '\0';
        src = copy;
    }
    ExprState st{src, frame};
    return parse_expression(st);
}

}  // namespace

float driver_expr_eval(const char* text, float frame) {
    if (text == nullptr) return 0.0f;
    // memchr may not read past the terminator of a shorter string.
    size_t n = strnlen(text, DRIVER_EXPR_LEN);
    if (n < DRIVER_EXPR_LEN) {
        ExprState st{text, frame};
        return parse_expression(st);
    }
    return eval_bounded(text, frame);
}

void driver_evaluate(const CameraDriver* driver, float frame, float out[16]) {
    float c[9];
    memcpy(c + 0, driver->location, 3 * sizeof(float));
    memcpy(c + 3, driver->rotation, 3 * sizeof(float));
    memcpy(c + 6, driver->scale, 3 * sizeof(float));

    int n = driver->channel_count;
    if (n > DRIVER_MAX_CHANNELS) n = DRIVER_MAX_CHANNELS;
    for (int i = 0; i < n; ++i) {
        const DriverChannel& ch = driver->channels[i];
        float v = eval_bounded(ch.expr, frame);
        if (ch.target >= 0 && ch.target < 9) c[ch.target] = v;
    }

    float sx = std::sin(c[3]), cx = std::cos(c[3]);
    float sy = std::sin(c[4]), cy = std::cos(c[4]);
    float sz = std::sin(c[5]), cz = std::cos(c[5]);
    float Sx = c[6], Sy = c[7], Sz = c[8];

    out[0] = cy * cz * Sx;
    out[1] = cy * sz * Sx;
    out[2] = -sy * Sx;
    out[3] = 0.0f;
    out[4] = (sx * sy * cz - cx * sz) * Sy;
    out[5] = (sx * sy * sz + cx * cz) * Sy;
    out[6] = sx * cy * Sy;
    out[7] = 0.0f;
    out[8] = (cx * sy * cz + sx * sz) * Sz;
    out[9] = (cx * sy * sz - sx * cz) * Sz;
    out[10] = cx * cy * Sz;
    out[11] = 0.0f;
    out[12] = c[0];
    out[13] = c[1];
    out[14] = c[2];
    out[15] = 1.0f;
}

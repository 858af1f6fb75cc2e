// Driver expressions and the driver's transform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim_fixture.h"
#include "scene_keys/driver.h"

using namespace anim_test;

namespace {

struct ExprCase {
    const char* text;
    float frame;
    float want;  // compared with EXPECT_FLOAT_EQ; NaN expects NaN
};

// Expected values are written as the single-precision arithmetic they mean.
const ExprCase kExprCases[] = {
    // The channel expressions demo files carry.
    {"frame*0.01", 100.0f, 100.0f * 0.01f},
    {"-frame*2", 10.0f, -20.0f},
    {"frame*0.0155/2.0", 10.0f, 10.0f * 0.0155f / 2.0f},
    {"3.6-frame*0.0053", 100.0f, 3.6f - 100.0f * 0.0053f},
    {"cos(frame*0.01)", 0.0f, 1.0f},
    {"cos(frame*0.01)", 157.0f, std::cos(157.0f * 0.01f)},
    {"frame*0.02", 50.0f, 1.0f},
    // Precedence and associativity.
    {"2+3*4", 0.0f, 14.0f},
    {"(2+3)*4", 0.0f, 20.0f},
    {"10-4-3", 0.0f, 3.0f},
    {"64/4/2", 0.0f, 8.0f},
    {"2*3+4*5-6/3", 0.0f, 24.0f},
    {"((1+2)*(3+4))", 0.0f, 21.0f},
    {"(((((7)))))", 0.0f, 7.0f},
    // Signs.
    {"-(2)", 0.0f, -2.0f},
    {"+3", 0.0f, 3.0f},
    {"2*-3", 0.0f, -6.0f},
    {"--3", 0.0f, 3.0f},    // a unary sign, then a number with its own sign
    {"+-3", 0.0f, -3.0f},
    {"2--3", 0.0f, 5.0f},
    {"-frame", 4.0f, -4.0f},
    {"- 3", 0.0f, -3.0f},
    // Functions, nesting, optional closing parentheses.
    {"sin(0)", 0.0f, 0.0f},
    {"sin(frame*0.1", 5.0f, std::sin(0.5f)},
    {"abs(-frame", 3.0f, 3.0f},
    {"abs(sin(frame)*-2)", 1.0f, std::fabs(std::sin(1.0f) * -2.0f)},
    {"cos(0)+abs(-2)*sin(0)", 0.0f, 1.0f},
    {"2*(3+4", 0.0f, 14.0f},
    {"cos(abs(-0", 0.0f, 1.0f},
    {"sin (1)", 0.0f, 0.0f},       // not a call: nothing readable, evaluation ends
    {"SIN(1)", 0.0f, 0.0f},
    // The variable.
    {"frame2", 7.0f, 7.0f},        // the digit is left unread
    {"frame2+1", 7.0f, 7.0f},
    {"frames", 7.0f, 0.0f},
    {"frame_1", 7.0f, 0.0f},
    {"Frame", 7.0f, 0.0f},
    {"frame+frame*frame", 3.0f, 12.0f},
    {" frame * 2 ", 4.0f, 8.0f},
    // Division by zero of either sign gives 0 for that quotient only.
    {"1/0", 0.0f, 0.0f},
    {"5-1/0", 0.0f, 5.0f},
    {"1/-0", 0.0f, 0.0f},
    {"1/(0*-1)", 0.0f, 0.0f},
    {"1/0.0+7", 0.0f, 7.0f},
    {"frame/frame", 0.0f, 0.0f},
    {"1/nan", 0.0f, NAN},          // not a number divides normally
    // Numbers as the standard conversion reads them.
    {"1e2", 0.0f, 100.0f},
    {".5", 0.0f, 0.5f},
    {"5.", 0.0f, 5.0f},
    {"1.5e-3", 0.0f, 1.5e-3f},
    {"0x10", 0.0f, 16.0f},
    {"inf", 0.0f, INFINITY},
    {"-infinity", 0.0f, -INFINITY},
    {"nan", 0.0f, NAN},
    {"1e", 0.0f, 1.0f},
    // Unreadable text ends evaluation; trailing text is ignored.
    {"", 0.0f, 0.0f},
    {"   ", 0.0f, 0.0f},
    {"2 + foo * 3", 0.0f, 2.0f},
    {"2 3", 0.0f, 2.0f},
    {"frame*2)", 4.0f, 8.0f},
    {"3*frame frame", 2.0f, 6.0f},
    {"7 # comment", 0.0f, 7.0f},
    {"*3", 0.0f, 0.0f},
    {")", 0.0f, 0.0f},
};

}  // namespace

TEST(DriverExpr, Table) {
    for (const ExprCase& c : kExprCases) {
        float got = driver_expr_eval(c.text, c.frame);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << '"' << c.text << '"';
        } else {
            EXPECT_FLOAT_EQ(got, c.want) << '"' << c.text << "\" at frame " << c.frame;
        }
    }
}

TEST(DriverExpr, ReadsAtMost127Characters) {
    // "1+" repeated: the first 127 characters hold 64 ones.
    std::string sum;
    for (int i = 0; i < 100; ++i) sum += "1+";
    sum += "1";
    EXPECT_EQ(driver_expr_eval(sum.c_str(), 0.0f), 64.0f);

    // Deep nesting beyond the bound is cut, not followed.
    std::string deep(100000, '(');
    deep += "1";
    EXPECT_EQ(driver_expr_eval(deep.c_str(), 0.0f), 0.0f);
    EXPECT_EQ(driver_expr_eval(nullptr, 0.0f), 0.0f);
}

TEST(DriverExpr, UnterminatedChannelTextIsReadUpToItsBuffer) {
    CameraDriver d{};
    d.scale[0] = d.scale[1] = d.scale[2] = 1.0f;
    d.channel_count = 1;
    d.channels[0].target = 0;
    // 128 bytes of "1+1+...+", no terminator: the first 127 are read, which
    // end on a "1" and hold 64 ones.
    for (int i = 0; i < DRIVER_EXPR_LEN; ++i) d.channels[0].expr[i] = (i % 2) ? '+' : '1';
    float m[16];
    driver_evaluate(&d, 0.0f, m);
    EXPECT_EQ(m[12], 64.0f);
}

namespace {

Mat rot_x(float a) {
    Mat r = identity();
    r.m[5] = std::cos(a); r.m[6] = std::sin(a);
    r.m[9] = -std::sin(a); r.m[10] = std::cos(a);
    return r;
}
Mat rot_y(float a) {
    Mat r = identity();
    r.m[0] = std::cos(a); r.m[2] = -std::sin(a);
    r.m[8] = std::sin(a); r.m[10] = std::cos(a);
    return r;
}
Mat rot_z(float a) {
    Mat r = identity();
    r.m[0] = std::cos(a); r.m[1] = std::sin(a);
    r.m[4] = -std::sin(a); r.m[5] = std::cos(a);
    return r;
}

// translation x Rz x Ry x Rx x scale, built from elementary matrices.
Mat trs(const float l[3], const float r[3], const float s[3]) {
    return mul(mul(mul(mul(translation(l[0], l[1], l[2]), rot_z(r[2])), rot_y(r[1])), rot_x(r[0])),
               scaling(s[0], s[1], s[2]));
}

void expect_near(const float* got, const Mat& want, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want.m[i], 1e-5f) << what << " element " << i;
}

}  // namespace

TEST(Driver, NoChannelsGivesTheBaseTransform) {
    CameraDriver d{};
    float l[3] = {1, 2, 3}, r[3] = {0.3f, -0.4f, 0.5f}, s[3] = {2, 3, 4};
    memcpy(d.location, l, sizeof l);
    memcpy(d.rotation, r, sizeof r);
    memcpy(d.scale, s, sizeof s);
    for (float frame : {0.0f, 17.5f, -3.0f}) {
        float m[16];
        driver_evaluate(&d, frame, m);
        expect_near(m, trs(l, r, s), "base");
    }
}

TEST(Driver, ChannelsReplaceComponents) {
    struct Channel {
        int target;
        const char* expr;
    };
    struct Case {
        const char* what;
        std::vector<Channel> channels;
        int count_override;  // -1: the number of channels
        float l[3], r[3], s[3];  // expected components at frame 10
    } cases[] = {
        {"location y", {{1, "-frame*2"}}, -1, {1, -20, 3}, {0, 0, 0}, {1, 1, 1}},
        {"rotation z and scale", {{5, "frame*0.1"}, {6, "2"}}, -1, {1, 2, 3}, {0, 0, 1}, {2, 1, 1}},
        {"targets 9 and up ignored", {{9, "5"}, {100, "5"}, {-1, "5"}}, -1, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}},
        {"later channel wins", {{0, "7"}, {0, "frame"}}, -1, {10, 2, 3}, {0, 0, 0}, {1, 1, 1}},
        {"empty expression gives 0", {{8, ""}}, -1, {1, 2, 3}, {0, 0, 0}, {1, 1, 0}},
        {"negative count reads none", {{0, "9"}}, -1000, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        CameraDriver d{};
        d.location[0] = 1; d.location[1] = 2; d.location[2] = 3;
        d.scale[0] = d.scale[1] = d.scale[2] = 1;
        for (const Channel& ch : c.channels) DemoFixture::add_channel(&d, ch.target, ch.expr);
        if (c.count_override != -1) d.channel_count = c.count_override;
        float m[16];
        driver_evaluate(&d, 10.0f, m);
        expect_near(m, trs(c.l, c.r, c.s), c.what);
    }
}

TEST(Driver, ChannelCountAboveNineReadsNine) {
    CameraDriver d{};
    d.scale[0] = d.scale[1] = d.scale[2] = 1;
    for (int i = 0; i < DRIVER_MAX_CHANNELS; ++i) DemoFixture::add_channel(&d, 0, "frame");
    d.channel_count = 1 << 30;
    float m[16];
    driver_evaluate(&d, 6.0f, m);
    EXPECT_EQ(m[12], 6.0f);
}

TEST(DriverExpr, NumbersReadExactlyAsTheStandardConversion) {
    // Integer and fraction parts of many lengths, including ones past the
    // precision of a float: every value must be the bits strtof gives.
    uint32_t seed = 12345;
    auto next_digit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return char('0' + (seed >> 24) % 10);
    };
    int checked = 0;
    for (int int_len = 0; int_len <= 12; ++int_len)
        for (int frac_len = -1; frac_len <= 14; ++frac_len)
            for (int rep = 0; rep < 40; ++rep) {
                std::string s;
                for (int i = 0; i < int_len; ++i) s += next_digit();
                if (frac_len >= 0) {
                    s += '.';
                    for (int i = 0; i < frac_len; ++i) s += next_digit();
                }
                for (const char* tail : {"", "e3", "*1", "x"}) {
                    std::string text = s + tail;
                    char* end = nullptr;
                    float want = strtof(text.c_str(), &end);
                    if (end == text.c_str()) want = 0.0f;
                    float got = driver_expr_eval(text.c_str(), 0.0f);
                    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << '"' << text << "\" " << got << " vs " << want;
                    ++checked;
                }
            }
    EXPECT_GT(checked, 1000);
}

// Reading the report back: what the check writes is read as its spans, and
// anything else is refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/flash_report.h"

namespace {

// One report text and what parsing it must give; `first0` and `last0` are compared only when
// `count` is above zero.
struct Case {
    const char* name;
    const char* text;
    bool ok;
    int count;
    float first0, last0;
};

// The first row's second span has a fractional frame and no area, yet still counts. Refused rows
// expect a count of 0.
const Case kCases[] = {
    {"as written",
     "{\"fps\": 40, \"spans\": [\n {\"kind\": \"general\", \"first_frame\": 20, \"last_frame\": 104, \"area\": 1},\n"
     " {\"kind\": \"red\", \"first_frame\": 200.5, \"last_frame\": 230}]}",
     true, 2, 20, 104},
    {"no spans", "{\"passed\": true, \"spans\": []}", true, 0, 0, 0},
    {"not JSON", "{\"spans\": [", false, 0, 0, 0},
    {"empty", "", false, 0, 0, 0},
    {"an array", "[1, 2]", false, 0, 0, 0},
    {"spans missing", "{\"frames\": 3}", false, 0, 0, 0},
    {"spans not an array", "{\"spans\": 3}", false, 0, 0, 0},
    {"frame a string", "{\"spans\": [{\"first_frame\": \"1\", \"last_frame\": 2}]}", false, 0, 0, 0},
    {"last before first", "{\"spans\": [{\"first_frame\": 5, \"last_frame\": 2}]}", false, 0, 0, 0},
    {"frame far out", "{\"spans\": [{\"first_frame\": 1e300, \"last_frame\": 1e301}]}", false, 0, 0, 0},
    {"span not an object", "{\"spans\": [[1, 2]]}", false, 0, 0, 0},
};

TEST(FlashReport, ReadsSpansAndRefusesTheRest) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        float pairs[8] = {};
        // Starts at -1, a count no row expects, so the parser must set it even when it refuses the
        // text.
        int n = -1;
        EXPECT_EQ(flash_report_parse(c.text, strlen(c.text), pairs, 4, &n), c.ok);
        EXPECT_EQ(n, c.count);
        if (c.count > 0) {
            EXPECT_FLOAT_EQ(pairs[0], c.first0);
            EXPECT_FLOAT_EQ(pairs[1], c.last0);
        }
    }
}

TEST(FlashReport, KeepsTheFirstSpansUpToTheCapacity) {
    std::string text = "{\"spans\": [";
    for (int i = 0; i < 10; ++i) text += (i ? "," : "") + std::string("{\"first_frame\": ") + std::to_string(i * 10) +
                                         ", \"last_frame\": " + std::to_string(i * 10 + 5) + "}";
    // This brace closes the whole object, so cutting even one character leaves incomplete JSON,
    // which the prefix loop below relies on.
    text += "]}";
    // Two floats a span, first frame then last, so six hold the capacity of 3 passed below.
    float pairs[6];
    int n = 0;
    // Ten spans against room for three is still a success: the surplus is dropped and `n` counts
    // only those stored.
    ASSERT_TRUE(flash_report_parse(text.data(), text.size(), pairs, 3, &n));
    EXPECT_EQ(n, 3);
    // The third span, i = 2, runs from 2 * 10 = 20 to 25 and lands in elements 4 and 5.
    EXPECT_FLOAT_EQ(pairs[4], 20);
    EXPECT_FLOAT_EQ(pairs[5], 25);
    // Every shorter prefix of a report is refused.
    for (size_t len = 0; len < text.size(); ++len) EXPECT_FALSE(flash_report_parse(text.data(), len, pairs, 3, &n));
}

}  // namespace

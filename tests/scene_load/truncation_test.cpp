// Every prefix of a rich file fails cleanly, and single-byte corruptions
// never crash the reader (the sanitizer build checks the "cleanly").
#include <gtest/gtest.h>

#include "capture_step.h"
#include "read_fixture.h"

namespace {

// The cut runs from 0 bytes to one short of the full size, so it falls on each field boundary and
// inside each longer field.
TEST(Truncation, EveryPrefixFails) {
    CaptureScope cap;
    std::vector<uint8_t> full;
    ASSERT_TRUE(dw_write(fixture_rich(), &full));
    // One demo serves all the reads, so demo_unload has to leave it ready for the next one, after
    // a failed read as well.
    Demo* demo = demo_alloc();
    DemoReadJobs* jobs = new DemoReadJobs();
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = demo_read(demo, prefix.data(), prefix.size(), "cut.demo", jobs);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << "prefix of " << n << " bytes";
        // Every failure says where it happened, an empty file's included.
        EXPECT_NE(err.find("'cut.demo' is truncated or corrupt at byte"), std::string::npos) << n;
        demo_unload(demo);
    }
    // After all those failures the complete file must still load into the same demo, which also
    // shows that the prefixes failed because they were cut.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(demo_read(demo, full.data(), full.size(), "full.demo", jobs));
    testing::internal::GetCapturedStdout();
    demo_unload(demo);
    for (const auto& [name, state] : cap.log->live) EXPECT_EQ(state, 0) << "name " << name << " leaked";
    EXPECT_EQ(cap.log->bad_releases, 0);
    delete jobs;
    demo_free(demo);
}

TEST(Truncation, ByteFlipsNeverCrash) {
    std::vector<uint8_t> full;
    ASSERT_TRUE(dw_write(fixture_rich(), &full));
    Demo* demo = demo_alloc();
    const uint8_t values[] = {0x00, 0x7F, 0x80, 0xFF};
    // Starts behind the 4-byte magic and samples every third byte, with four values for each.
    for (size_t at = 4; at < full.size(); at += 3) {
        for (uint8_t v : values) {
            std::vector<uint8_t> bad = full;
            bad[at] = v;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            // The result is ignored because a changed byte may still leave a readable file. No
            // jobs record is passed here.
            demo_read(demo, bad.data(), bad.size(), "flip.demo", nullptr);
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            demo_unload(demo);
        }
    }
    demo_free(demo);
}

}  // namespace

// Writes a demo with the demo writer and reads it back with the reader,
// capturing what the reader prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/demo.h"
#include "demo_fixtures.h"
#include "demowriter/demo_writer.h"
#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"

struct ReadBack {
    Demo* demo = demo_alloc();
    DemoReadJobs* jobs = new DemoReadJobs();
    std::vector<uint8_t> bytes;
    DwLayout layout;
    bool ok = false;
    std::string out, err;

    ReadBack() = default;
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    ~ReadBack() {
        demo_unload(demo);
        demo_free(demo);
        delete jobs;
    }
    // Reads `bytes` (as set by write or by the test) into the demo.
    bool read(void) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ok = demo_read(demo, bytes.data(), bytes.size(), "fixture.demo", jobs);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    bool write_and_read(const DwDemo& d) {
        bytes.clear();
        if (!dw_write(d, &bytes, &layout)) {
            ADD_FAILURE() << "writer refused the fixture";
            return false;
        }
        return read();
    }
};

inline bool has_line(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}


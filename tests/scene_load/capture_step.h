// An upload step that records what the reader hands over instead of creating
// GL objects: every geometry and VAT texture gets a fresh fake name, and every
// release is logged, so tests can check the decoded data and that each name
// is released exactly once.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "scene_load/upload_step.h"

struct CapturedGeometry {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    int32_t stride_floats;
    GLuint vao;
};

struct CapturedVat {
    std::vector<float> texels;
    int32_t width, height;
    GLuint name;
    int bands = 0;  // row bands it was filled in (banded step)
};

struct CaptureLog {
    std::vector<CapturedGeometry> geometries;
    std::vector<CapturedVat> vats;
    std::map<GLuint, int> live;  // name -> 1 while not released; 2+ means double release
    std::vector<GLuint> released;
    int bad_releases = 0;        // a name released that was never made or already gone
};

// Installs the capturing step (and clears the log); uninstall with demo_set_upload_step(nullptr).
// With `banded` the step takes VAT streams in bands of rows (vat_begin and
// vat_rows), assembled into the same log; rows never sent stay NaN.
CaptureLog* capture_step_install(bool banded = false);
void capture_step_uninstall(void);

// RAII guard for tests.
struct CaptureScope {
    CaptureLog* log;
    explicit CaptureScope(bool banded = false) : log(capture_step_install(banded)) {}
    ~CaptureScope() { capture_step_uninstall(); }
};

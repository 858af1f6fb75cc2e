// The flash report beside a demo is read back by the development player: any
// bytes must be refused or read without reading outside the buffer, and the
// spans read must be in order and finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/flash_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    float pairs[2 * 8];
    int n = -1;
    const bool ok = flash_report_parse(reinterpret_cast<const char*>(data), size, pairs, 8, &n);
    if (!ok && n != 0) abort();
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(pairs[2 * i]) || pairs[2 * i + 1] < pairs[2 * i]) abort();
    }
    return 0;
}

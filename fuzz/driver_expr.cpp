// Driver expressions come from demo files: any bytes, terminated or not, must
// evaluate without reading outside the channel text or recursing unbounded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/demo.h"
#include "scene_keys/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    float frame = 0.0f;
    if (size >= 4) {
        memcpy(&frame, data, 4);
        data += 4;
        size -= 4;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    volatile float v = driver_expr_eval(text.c_str(), frame);
    (void)v;

    // The same bytes as channel buffers, filled to the brim without a terminator.
    CameraDriver d{};
    d.channel_count = DRIVER_MAX_CHANNELS;
    for (int c = 0; c < DRIVER_MAX_CHANNELS; ++c) {
        d.channels[c].target = c;
        for (int i = 0; i < DRIVER_EXPR_LEN; ++i)
            d.channels[c].expr[i] = size ? char(data[(size_t(c) * DRIVER_EXPR_LEN + i) % size]) : '(';
    }
    float m[16];
    driver_evaluate(&d, frame, m);
    return 0;
}

// The texture pool of a load on the GPU side: texture cache lookups, decoding
// on the decode pool, upload in pool order. Loading thread, context current.
#pragma once

#include <cstdint>

#include "base/demo.h"

struct DemoTextureJob;

// slots[0..count) are zeroed pool slots; each receives the texture of its
// record, or keeps 0 when the image could not be decoded. Prints the cache
// hit line (texture cache on), the read, decode and upload lines; reports
// 0.43 before and 0.47 after decoding when count > 0 and progress is set.
void scene_texture_pool(SharedTexture* slots, const DemoTextureJob* jobs, int32_t count,
                        void (*progress)(float), double read_seconds);

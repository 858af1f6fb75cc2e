#include "scene_load/demo_stream.h"

#include <cstdio>

void demo_stream_init(DemoStream* s, const uint8_t* data, size_t size, const char* name) {
    s->data = data;
    s->size = data ? size : 0;
    s->pos = 0;
    s->failed = false;
    s->name = name ? name : "(memory)";
}

void demo_stream_fail(DemoStream* s, const char* what) {
    if (s->failed) return;
    s->failed = true;
    fprintf(stderr, "demo_load: '%s' is truncated or corrupt at byte %zu (reading %s)\n", s->name, s->pos,
            what);
}

void demo_read_text(DemoStream* s, uint32_t len, char* out, size_t cap, const char* what) {
    out[0] = '\0';
    const uint8_t* p = demo_stream_take(s, len, what);
    if (!p) return;
    size_t keep = len < cap - 1 ? len : cap - 1;
    memcpy(out, p, keep);
    out[keep] = '\0';
}

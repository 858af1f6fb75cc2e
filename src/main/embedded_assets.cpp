/*
 * Turns pairs of linker symbols into pointer-and-size views through one shared helper. No bytes
 * are copied: a blob points into the loaded executable, so callers must not free it.
 */
#include "main/embedded_assets.h"

// Weak: the development build and the tests carry none of these blobs.
extern "C" {
extern const unsigned char embed_scene_demo_data[] __attribute__((weak));
extern const unsigned char embed_scene_demo_end[] __attribute__((weak));
extern const unsigned char embed_scene_ogg_data[] __attribute__((weak));
extern const unsigned char embed_scene_ogg_end[] __attribute__((weak));
extern const unsigned char embed_devrel_data[] __attribute__((weak));
extern const unsigned char embed_devrel_end[] __attribute__((weak));
}

static EmbeddedBlob blob(const unsigned char* first, const unsigned char* end) {
    // An undefined weak symbol has a null address, so an absent blob becomes null with size 0.
    if (!first || !end || end < first) return EmbeddedBlob{nullptr, 0};
    return EmbeddedBlob{first, static_cast<size_t>(end - first)};
}

EmbeddedBlob embedded_demo(void) { return blob(embed_scene_demo_data, embed_scene_demo_end); }
EmbeddedBlob embedded_music(void) { return blob(embed_scene_ogg_data, embed_scene_ogg_end); }
EmbeddedBlob embedded_devrel(void) { return blob(embed_devrel_data, embed_devrel_end); }

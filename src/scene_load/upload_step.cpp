/*
 * Holds the one global upload table pointer; the table isn't copied.
 */
#include "scene_load/upload_step.h"

static const DemoUploadStep* g_upload_step;

void demo_set_upload_step(const DemoUploadStep* step) { g_upload_step = step; }
const DemoUploadStep* demo_upload_step(void) { return g_upload_step; }

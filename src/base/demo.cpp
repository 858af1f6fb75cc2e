#include "base/demo.h"

#include <cstdlib>

Demo* demo_alloc(void) {
    // calloc: every count 0, every pointer null, every GL name 0 (the Empty state).
    return static_cast<Demo*>(calloc(1, sizeof(Demo)));
}

void demo_free(Demo* demo) { free(demo); }

// Writes the motion-blur showcase demo: nivra-mb-showcase OUT.demo [STEPS]
#include <cstdio>
#include <cstdlib>

#include "mbdemo/mb_showcase.h"

// Exit status is 2 without an output path, 1 when the sky cannot be encoded or the file cannot be
// written, otherwise 0.
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUT.demo [STEPS]\n", argv[0]);
        return 2;
    }
    DwDemo d;
    if (!mb_showcase::build(&d, argc > 2 ? atoi(argv[2]) : 12)) {
        fprintf(stderr, "cannot encode the sky\n");
        return 1;
    }
    return dw_write_file(d, argv[1]) ? 0 : 1;
}

// Process entry. NIVRA_DEV_BUILD tells the development build (asset caches on)
// from the release build; everything else is shared.
#include <cstdio>

#include "main/app.h"

int main(int argc, char** argv) {
    // Line by line from the first line on: a player stopped by a timeout or a
    // signal keeps everything it printed in a pipe or a log file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    AppBuild build;
    build.caches_enabled = NIVRA_DEV_BUILD != 0;
    build.dev_by_default = NIVRA_DEV_BUILD != 0;
    return app_run(argc, argv, build);
}

// Process entry. NIVRA_DEV_BUILD tells the development build (asset caches on)
// from the release build; everything else is shared.
#include "main/app.h"

int main(int argc, char** argv) {
    AppBuild build;
    build.caches_enabled = NIVRA_DEV_BUILD != 0;
    build.dev_by_default = NIVRA_DEV_BUILD != 0;
    return app_run(argc, argv, build);
}

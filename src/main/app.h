// The player's run: startup, main loop, shutdown. Returns the exit status.
#pragma once

struct AppBuild {
    // The development build keeps decoded-asset caches next to the demo file.
    bool caches_enabled;
    // The development player runs in development mode without --lua.
    bool dev_by_default;
};

int app_run(int argc, char** argv, const AppBuild& build);

// Where a run takes its scripts from.
#pragma once

#include "main/cli.h"

// Release mode: the embedded table. Development mode: --lua DIR when given;
// else the current directory when it holds main.lua or scripts/main.lua (the
// development player started on extracted files); else the embedded table.
// Returns the result of the script VM start.
bool app_start_scripts(const LaunchOptions& opt);

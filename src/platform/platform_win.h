// What only Windows does. On Windows the process opts out of power
// throttling, joins the multimedia scheduler, shows a message box for a
// startup failure and opens a console for development runs; elsewhere those
// calls do nothing (the stderr report stands alone, the streams are
// inherited). The two GPU-choice symbols are defined here on every system.
#pragma once

void platform_request_full_speed(void);
// stage: the failing step; glfw_error: "" when there was none.
void platform_show_fatal_box(const char* stage, const char* glfw_error);
// Allocates a console and reopens stdout/stderr on it (Windows only).
void platform_open_console(void);

// --dumplua's names for this system: the development executable it writes
// ("nivra_dev.exe" on Windows), the command that runs this player from the
// current directory ("nivra.exe", "./nivra"), and whether a POSIX shell
// launcher belongs beside the batch file.
const char* platform_dev_exe_name(void);
const char* platform_player_command(void);
bool platform_wants_shell_launcher(void);

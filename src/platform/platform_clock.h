// The machine's wall clock, the one clock another process on the same machine
// (the authoring tool stamping its commands) reads too.
#pragma once

// Seconds since 1970-01-01 UTC by the system clock. It may be set or slewed
// while running, so it only ever measures short spans between processes;
// durations within the player use a monotonic clock.
double platform_wall_seconds(void);

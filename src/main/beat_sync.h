// The development run's beat grid: detection started after the music is
// loaded, its result handed to the host API and announced in one line.
#pragma once

// Prints the timeline's grid when the demo has one, else starts detection on
// the loaded music (nothing without music).
void app_beat_start(void);
// Once a frame: when detection has finished, hands the grid to the host API
// and prints its line (unless the timeline's grid was announced); true then.
bool app_beat_poll(void);
// Before the music is shut down.
void app_beat_stop(void);

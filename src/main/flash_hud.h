// The flash check's report beside the demo, shown on the development HUD.
#pragma once

#include <string>

// Reads the report beside the demo (offline_flash_report_beside) and hands
// its spans to the HUD; prints one "[flash] ..." line when there is one. No
// report: nothing. One that cannot be read or is not a report: a line on
// stderr, and no spans.
void flash_hud_upload(const std::string& demo_path);

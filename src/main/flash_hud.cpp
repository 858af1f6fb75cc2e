/*
 * Carries a flash report from disk to the HUD in one pass: the file is read whole under a size
 * cap, parsed into pairs of floats, freed, and its spans uploaded.
 */
#include "main/flash_hud.h"

#include <cstdio>
#include <cstdlib>

#include "base/file_io.h"
#include "base/flash_report.h"
#include "main/offline.h"
#include "scripting/scripting.h"

void flash_hud_upload(const std::string& demo_path) {
    const std::string path = offline_flash_report_beside(demo_path);
    uint8_t* data = nullptr;
    size_t size = 0;
    int error = 0;
    const FileInResult got = file_in_read(path.c_str(), FLASH_REPORT_MAX_BYTES, &data, &size, &error);
    if (got == FILE_IN_MISSING) return;
    if (got != FILE_IN_OK) {
        fprintf(stderr, "[flash] Cannot read %s: %s\n", path.c_str(), file_in_reason(got, error));
        return;
    }
    // Two floats per span; static storage keeps the array off the stack, and the next call
    // overwrites it.
    static float pairs[2 * FLASH_REPORT_SPAN_CAP];
    int n = 0;
    const bool ok = flash_report_parse(reinterpret_cast<const char*>(data), size, pairs, FLASH_REPORT_SPAN_CAP, &n);
    // Freed before the result is tested, so both outcomes release the text.
    free(data);
    if (!ok) {
        fprintf(stderr, "[flash] Ignored %s: not a flash report\n", path.c_str());
        return;
    }
    printf("[flash] %s: %d failing span%s on the HUD\n", path.c_str(), n, n == 1 ? "" : "s");
    scripting_upload_flash_spans(pairs, n);
}

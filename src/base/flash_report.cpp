/*
 * Parses the report without exceptions and copies its spans into a flat array of floats, first and
 * last frame side by side; one malformed span refuses the whole report.
 */
#include "base/flash_report.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

const double FRAME_LIMIT = 1e8;

bool frame_of(const nlohmann::json& span, const char* key, double* out) {
    const auto it = span.find(key);
    if (it == span.end() || !it->is_number()) return false;
    const double v = it->get<double>();
    // Checked before the caller's b < a test, which a NaN would slip through.
    if (!std::isfinite(v) || std::fabs(v) > FRAME_LIMIT) return false;
    *out = v;
    return true;
}

}  // namespace

bool flash_report_parse(const char* data, size_t size, float* pairs, int cap, int* count) {
    *count = 0;
    if (!data || size > FLASH_REPORT_MAX_BYTES) return false;
    // No exceptions: a parse error gives a discarded value.
    const nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    const auto spans = j.find("spans");
    if (spans == j.end() || !spans->is_array()) return false;
    int n = 0;
    for (const nlohmann::json& s : *spans) {
        double a = 0.0, b = 0.0;
        if (!s.is_object() || !frame_of(s, "first_frame", &a) || !frame_of(s, "last_frame", &b) || b < a) {
            return false;
        }
        // Spans beyond `cap` are still validated, so a bad one there refuses the report too.
        // *count is set only after the loop; on failure it stays 0 even if some pairs were
        // written.
        if (n < cap) {
            pairs[2 * n] = static_cast<float>(a);
            pairs[2 * n + 1] = static_cast<float>(b);
            ++n;
        }
    }
    *count = n;
    return true;
}

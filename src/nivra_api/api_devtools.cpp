// Requests from the development-mode scripts to the host's loop.
#include "nivra_api/nivra_api.h"

namespace {
bool g_demo_reload_requested;
}  // namespace

NIVRA_API void nivra_request_demo_reload(void) { g_demo_reload_requested = true; }

bool nivra_api_take_demo_reload_request(void) {
    const bool requested = g_demo_reload_requested;
    g_demo_reload_requested = false;
    return requested;
}

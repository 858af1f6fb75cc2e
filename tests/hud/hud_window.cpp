#include "hud/hud_window.h"

#include <GL/glew.h>
#include <lua.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include "support/gl_context.h"

namespace {

bool srgb_window(void) {
    GLint encoding = GL_LINEAR;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                          GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    return encoding == GL_SRGB && glIsEnabled(GL_FRAMEBUFFER_SRGB);
}

double decode(int byte, bool srgb) {
    const double c = byte / 255.0;
    if (!srgb) return c;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

pid_t g_xvfb = 0;

void stop_xvfb(void) {
    if (g_xvfb > 0) kill(g_xvfb, SIGTERM);
}

}  // namespace

bool hw_private_display(void) {
    static int state = 0;
    if (state != 0) return state == 1;
    state = -1;
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        char fd_arg[16];
        snprintf(fd_arg, sizeof fd_arg, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_arg, "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        return false;
    }
    g_xvfb = pid;
    atexit(stop_xvfb);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    state = 1;
    return true;
}

bool hw_start(void) {
    static int state = 0;
    if (state == 0) {
        state = -1;
        if (test_retry_display([] { return window_init(HW_WIDTH, HW_HEIGHT, "nivra hud test", false, 0); })) {
            demo_set_upload_step(scene_gpu_upload_step());
            if (scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") && scripting_init_gl()) state = 1;
        }
    }
    return state == 1;
}

Linear hw_pixel(int x, int y) {
    unsigned char px[4] = {0, 0, 0, 0};
    const bool srgb = srgb_window();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {decode(px[0], srgb), decode(px[1], srgb), decode(px[2], srgb)};
}

std::string hw_eval(const std::string& expr) {
    lua_State* L = scripting_state();
    if (!L) return "no state";
    const std::string chunk = "return tostring(" + expr + ")";
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("error: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    return out;
}

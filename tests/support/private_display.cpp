/*
 * Runs Xvfb as a child process and learns its display number through a pipe: the server writes the
 * number to the descriptor given with -displayfd, and the parent waits for that line before
 * returning. The caller keeps the returned struct and hands it to the stop function, which ends
 * and reaps the process.
 */
#include "support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

PrivateDisplay test_start_xvfb(const char* screen) {
    PrivateDisplay d = {0, ""};
    int fds[2];
    if (pipe(fds) != 0) return d;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return d;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        char fd_arg[16];
        snprintf(fd_arg, sizeof fd_arg, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_arg, "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that exits early shows up as end of file
    // instead of a timeout.
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return d;
    }
    d.pid = pid;
    d.display = ":" + number;
    return d;
}

void test_stop_xvfb(PrivateDisplay* d) {
    if (d->pid <= 0) return;
    kill(d->pid, SIGTERM);
    waitpid(d->pid, nullptr, 0);
    d->pid = 0;
}

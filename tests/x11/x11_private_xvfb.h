// A test's own X server, for tests that set the desktop's resources (Xft.dpi)
// and so must not share the display the other tests use.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "x11_test_support.h"

extern char** environ;

namespace x11test {

struct PrivateXvfb {
    pid_t pid = 0;
    std::string display;  // ":N", empty when the server did not start
};

// Starts Xvfb on a free display. -noreset keeps root-window properties such as
// RESOURCE_MANAGER when the last client disconnects.
inline PrivateXvfb StartPrivateXvfb(const char* screen = "1280x800x24") {
    PrivateXvfb x;
    int fds[2];
    if (pipe(fds) != 0) return x;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                          "-screen", "0", screen, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&x.pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        x.pid = 0;
        return x;
    }
    // Xvfb writes the number and its newline apart, and dies if the pipe closes between them.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || c != '\n') return x;
    x.display = std::string(":").append(number);
    for (int i = 0; i < 50; ++i) {
        if (Display* d = XOpenDisplay(x.display.c_str())) {
            XCloseDisplay(d);
            return x;
        }
        SleepMs(100);
    }
    x.display.clear();
    return x;
}

inline void StopPrivateXvfb(PrivateXvfb& x) {
    if (x.pid > 0) {
        kill(x.pid, SIGTERM);
        waitpid(x.pid, nullptr, 0);
    }
    x = {};
}

// Merges X resources ("Xft.dpi:\t192") into the server's RESOURCE_MANAGER, as a desktop does.
inline bool MergeResources(const std::string& display, const std::string& resources) {
    FILE* xrdb = popen(("DISPLAY=" + display + " xrdb -nocpp -merge").c_str(), "w");
    if (xrdb == nullptr) return false;
    std::fputs(resources.c_str(), xrdb);
    return pclose(xrdb) == 0;
}

}  // namespace x11test

// Replay pacing of the real program under X: thirty recorded click lines played
// onto a target window that logs when each press arrives, beside a minimal loop
// that makes the same XTest calls at fixed deadlines, half a second out of phase,
// on the same target in the same run. usage: tavrel_pacing_bench path/to/tavrel [clicks]
#ifdef _WIN32
#error "x11_pacing_bench.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "bench/pacing.h"

extern char** environ;

namespace {

using tavrel::MeasurePacing;

constexpr int TargetX = 700, TargetY = 350, TargetW = 400, TargetH = 300;
constexpr int OursX = 800, LoopX = 1000, ClickY = 500;  // where each stream clicks on the target

std::int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(std::int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

void SleepMs(int ms) { SleepUntil(Now() + ms * 1000000LL); }

void PressKey(Display* d, KeySym sym, int holdMs) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    SleepMs(holdMs);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

std::vector<std::int64_t> gOurs, gLoop;
std::atomic<std::int64_t> gFirstOurs{0};

// The baseline: the same calls as the program's ClickAt, at fixed deadlines.
void FixedDeadlineLoop(int clicks) {
    Display* d = XOpenDisplay(nullptr);
    while (gFirstOurs.load() == 0) SleepMs(1);
    const std::int64_t start = gFirstOurs.load() + 500000000;
    for (int k = 0; k < clicks; ++k) {
        SleepUntil(start + k * 1000000000LL);
        XTestFakeMotionEvent(d, -1, LoopX, ClickY, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    }
    XCloseDisplay(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 30;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | StructureNotifyMask;
    const Window target = XCreateWindow(d, DefaultRootWindow(d), TargetX, TargetY, TargetW, TargetH, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(d, target);
    XSync(d, False);

    pid_t app = 0;
    char* appArgv[] = {argv[1], nullptr};
    if (posix_spawn(&app, argv[1], nullptr, nullptr, appArgv, environ) != 0) return 1;
    if (std::system("xdotool search --sync --onlyvisible --name '^Tavrel' >/dev/null 2>&1") != 0) return 1;
    SleepMs(300);

    // Record the script: F7 with the pointer on the target, once per line.
    Display* keys = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(keys, -1, OursX, ClickY, CurrentTime);
    XSync(keys, False);
    for (int i = 0; i < clicks; ++i) {
        PressKey(keys, XK_F7, 40);
        SleepMs(40);
    }
    SleepMs(300);
    std::thread loop(FixedDeadlineLoop, clicks);
    // From another thread: the first press must find this one already reading.
    std::thread start([keys] { PressKey(keys, XK_F9, 40); });

    const std::int64_t give_up = Now() + (clicks + 10) * 1000000000LL;
    while ((gOurs.size() < static_cast<std::size_t>(clicks) || gLoop.size() < static_cast<std::size_t>(clicks)) &&
           Now() < give_up) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        if (XPending(d) == 0) poll(&fd, 1, 100);
        while (XPending(d) > 0) {
            XEvent event{};
            XNextEvent(d, &event);
            const std::int64_t at = Now();
            if (event.type != ButtonPress) continue;
            if (event.xbutton.x_root == OursX) {
                if (gOurs.empty()) gFirstOurs.store(at);
                gOurs.push_back(at);
            } else if (event.xbutton.x_root == LoopX) {
                gLoop.push_back(at);
            }
        }
    }
    if (gFirstOurs.load() == 0) gFirstOurs.store(Now());  // lets the loop end
    start.join();
    PressKey(keys, XK_F10, 40);
    loop.join();
    kill(app, SIGTERM);
    waitpid(app, nullptr, 0);
    if (gOurs.size() < static_cast<std::size_t>(clicks) || gLoop.size() < static_cast<std::size_t>(clicks)) {
        std::fprintf(stderr, "pacing: %zu and %zu of %d presses arrived\n", gOurs.size(), gLoop.size(), clicks);
        return 1;
    }
    if (std::getenv("PACING_TRACE") != nullptr) {
        for (std::size_t k = 0; k < gOurs.size(); ++k) {
            std::fprintf(stderr, "%zu: ours %+.2f loop %+.2f\n", k, (gOurs[k] - gOurs[0] - static_cast<std::int64_t>(k) * 1000000000) / 1e6,
                         (gLoop[k] - gLoop[0] - static_cast<std::int64_t>(k) * 1000000000) / 1e6);
        }
    }
    tavrel::PrintPacingRows(MeasurePacing(gOurs), MeasurePacing(gLoop), static_cast<std::size_t>(clicks));
    return 0;
}

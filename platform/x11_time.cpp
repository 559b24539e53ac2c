// Linux X11 backend, time: the clock, the periodic timer, waits and threads.
#ifdef _WIN32
#error "x11_time.cpp belongs to the X11 build only"
#endif

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/x11_text.h"

namespace tavrel {

namespace {

struct TimeState {
    std::mutex uiMutex;
    std::thread::id uiThread;
    bool uiKnown = false;

    void (*periodicRoutine)() = nullptr;
    double periodSeconds = 0.01;
};
TimeState gX11;

void PeriodicTick(void*) {
    Fl::repeat_timeout(gX11.periodSeconds, PeriodicTick);
    if (gX11.periodicRoutine != nullptr) gX11.periodicRoutine();
}

timespec ToTimespec(std::int64_t ns) {
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

void MarkUiThread() {
    std::lock_guard lock(gX11.uiMutex);
    gX11.uiThread = std::this_thread::get_id();
    gX11.uiKnown = true;
}

bool OnUiThread() {
    std::lock_guard lock(gX11.uiMutex);
    return gX11.uiKnown && gX11.uiThread == std::this_thread::get_id();
}

// ---- Threads and time ----------------------------------------------------

void StartPeriodicTimer(std::int32_t periodMs, void (*routine)()) {
    MarkUiThread();
    Fl::remove_timeout(PeriodicTick);
    gX11.periodicRoutine = routine;
    gX11.periodSeconds = (periodMs > 0 ? periodMs : 1) / 1000.0;
    Fl::add_timeout(gX11.periodSeconds, PeriodicTick);
}

void StartThread(ThreadRoutine routine, std::int32_t parameter) {
    try {
        std::thread([routine, parameter] { routine(parameter); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (limits, memory): the routine is skipped, the program goes on.
    }
}

std::int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void WaitUntil(std::int64_t deadline) {
    if (OnUiThread() && fl_display != nullptr) {
        // The UI thread's messages are FLTK's: its loop runs until the deadline.
        for (std::int64_t now = MonotonicNanoseconds(); now < deadline; now = MonotonicNanoseconds()) {
            Fl::wait(static_cast<double>(deadline - now) / 1e9);
        }
        return;
    }
    if (deadline <= MonotonicNanoseconds()) return;
    // A timerfd wakes closer to the deadline than clock_nanosleep, which timer slack delays.
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec spec{};
    spec.it_value = ToTimespec(deadline);
    if (fd >= 0 && timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0) {
        std::uint64_t expirations = 0;
        // Absolute: a read cut short by a signal resumes to the same end.
        while (read(fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
    }
    if (fd >= 0) close(fd);
    // Without a timer, or after one failed, the rest is still waited, in steps
    // of at most an hour so that no far deadline overflows the sleep.
    constexpr std::int64_t Hour = 3600LL * 1000000000;
    for (std::int64_t now = MonotonicNanoseconds(); now < deadline; now = MonotonicNanoseconds()) {
        const timespec step = ToTimespec(deadline - now < Hour ? deadline - now : Hour);
        nanosleep(&step, nullptr);  // a signal only brings the clock's next look forward
    }
}

}  // namespace tavrel

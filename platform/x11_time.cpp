// Linux X11 backend, time: the clock, the periodic timer, one-shot timers and waits, threads.
#ifdef _WIN32
#error "x11_time.cpp belongs to the X11 build only"
#endif

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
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

struct OneShot {
    int fd = -1;
};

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

// ---- Threads and timers ---------------------------------------------------

void StartPeriodicTimer(std::int32_t, std::int32_t periodMs, void (*routine)()) {
    MarkUiThread();
    Fl::remove_timeout(PeriodicTick);
    gX11.periodicRoutine = routine;
    gX11.periodSeconds = (periodMs > 0 ? periodMs : 1) / 1000.0;
    Fl::add_timeout(gX11.periodSeconds, PeriodicTick);
}

void StartThread(ThreadRoutine routine, std::int32_t parameter) {
    std::thread([routine, parameter] { routine(parameter); }).detach();
}

std::uint32_t CallDirect(ThreadRoutine routine, std::int32_t parameter) { return routine(parameter); }

OneShotTimer CreateOneShotTimer() {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return new OneShot{fd};
}

bool ArmOneShotTimer(OneShotTimer timer, std::int64_t dueTime) {
    if (timer == nullptr) return false;
    auto* t = static_cast<OneShot*>(timer);
    std::int64_t deadline = 0;
    if (dueTime < 0) {
        // Relative: fixed now as an absolute deadline, so an interrupted wait resumes to the same end.
        const std::int64_t now = MonotonicNanoseconds();
        const std::int64_t span = dueTime < INT64_MIN / 100 ? INT64_MAX : -dueTime * 100;
        deadline = span > INT64_MAX - now ? INT64_MAX : now + span;
    } else {
        deadline = dueTime > INT64_MAX / 100 ? INT64_MAX : dueTime * 100;
    }
    itimerspec spec{};
    spec.it_value = ToTimespec(deadline < 1 ? 1 : deadline);  // zero would disarm
    return timerfd_settime(t->fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0;
}

WaitResult WaitForTimerOrMessages(OneShotTimer timer) {
    if (timer == nullptr) return WaitResult::Failed;
    auto* t = static_cast<OneShot*>(timer);
    // Only the FLTK thread has messages: the X connection it reads, and FLTK's
    // own timeouts and wake-ups, which have no descriptor here: those are
    // looked at every few milliseconds.
    Display* ui = OnUiThread() ? fl_display : nullptr;
    constexpr int UiCheckMs = 5;
    for (;;) {
        if (ui != nullptr && XQLength(ui) > 0) return WaitResult::Messages;
        pollfd fds[2] = {{t->fd, POLLIN, 0}, {ui != nullptr ? ConnectionNumber(ui) : -1, POLLIN, 0}};
        const int n = poll(fds, ui != nullptr ? 2 : 1, ui != nullptr ? UiCheckMs : -1);
        if (n == 0) return WaitResult::Messages;
        if (n < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t expirations = 0;
            if (read(t->fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
                return WaitResult::Timer;
            }
            if (errno == EAGAIN || errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return WaitResult::Failed;
        if (ui != nullptr && fds[1].revents != 0) return WaitResult::Messages;
    }
}

void CloseOneShotTimer(OneShotTimer timer) {
    if (timer == nullptr) return;
    auto* t = static_cast<OneShot*>(timer);
    close(t->fd);
    delete t;
}

void PumpMessages() {
    if (OnUiThread() && fl_display != nullptr) Fl::check();
}

std::int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNanoseconds(std::int64_t deadline) {
    const timespec ts = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace tavrel

// Linux X11 backend, time: the clock, the periodic timer, waits and threads.
// Differs from Win32: waits on worker threads are a timerfd; on the UI thread
// FLTK's loop waits. The periodic timer ticks when the key table changes, not
// on a clock (where the table cannot follow changes, an FLTK timeout ticks it),
// so an idle program does not wake at all.
#ifdef _WIN32
#error "x11_time.cpp belongs to the X11 build only"
#endif

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/primitives.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

struct TimeState {
    std::mutex uiMutex;
    std::thread::id uiThread;
    bool uiKnown = false;

    void (*periodicRoutine)() = nullptr;
    double periodSeconds = 0.01;
    std::atomic<bool> tickAsked{false};  // a change's tick is on its way to the UI thread
};
TimeState gTime;

void PeriodicTick(void*) {
    Fl::repeat_timeout(gTime.periodSeconds, PeriodicTick);
    if (gTime.periodicRoutine != nullptr) gTime.periodicRoutine();
}

// A change's tick, on the UI thread. Cleared first: a change during the routine asks again.
void ChangeTick(void*) {
    gTime.tickAsked.store(false);
    if (gTime.periodicRoutine != nullptr) gTime.periodicRoutine();
}

// Keys changed (the key table's thread): one tick at a time is queued to the UI thread.
void AskTick() {
    if (!gTime.tickAsked.exchange(true) && Fl::awake(ChangeTick, nullptr) != 0) gTime.tickAsked.store(false);
}

timespec ToTimespec(std::int64_t ns) {
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

void MarkUiThread() {
    std::lock_guard lock(gTime.uiMutex);
    gTime.uiThread = std::this_thread::get_id();
    gTime.uiKnown = true;
}

bool OnUiThread() {
    std::lock_guard lock(gTime.uiMutex);
    return gTime.uiKnown && gTime.uiThread == std::this_thread::get_id();
}

// ---- Threads and time ----------------------------------------------------

void StartPeriodicTimer(std::int32_t periodMs, void (*routine)()) {
    MarkUiThread();
    Fl::remove_timeout(PeriodicTick);
    gTime.periodicRoutine = routine;
    gTime.periodSeconds = (periodMs > 0 ? periodMs : 1) / 1000.0;
    // One tick at once all the same: it reads the keys as they are now, held ones included.
    if (WatchKeyChanges(AskTick)) {
        AskTick();
        return;
    }
    Fl::add_timeout(gTime.periodSeconds, PeriodicTick);
}

void StartThread(ThreadRoutine routine, std::int32_t parameter) {
    try {
        std::thread([routine, parameter] { routine(parameter); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (limits, memory): the routine is skipped, the program goes on.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) ReportFailure(MsgNoThread);
    }
}

std::int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void WaitForMessagesUntil(std::int64_t deadline) {
    const std::int64_t remaining = deadline - MonotonicNanoseconds();
    if (remaining <= 0) return;
    if (OnUiThread() && fl_display != nullptr) {
        // The UI thread's messages are FLTK's: its loop waits.
        Fl::wait(static_cast<double>(remaining) / 1e9);
        return;
    }
    // A timerfd wakes closer to the deadline than clock_nanosleep, which timer slack delays.
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec spec{};
    spec.it_value = ToTimespec(deadline);
    std::uint64_t expirations = 0;
    // Absolute: a read cut short by a signal is simply made again by the caller.
    const bool waited = fd >= 0 && timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0 &&
                        (read(fd, &expirations, sizeof expirations) >= 0 || errno == EINTR);
    if (fd >= 0) close(fd);
    if (waited) return;
    // Without a timer the time is slept, in steps of at most an hour so that no far deadline overflows.
    constexpr std::int64_t Hour = 3600LL * 1000000000;
    const timespec step = ToTimespec(remaining < Hour ? remaining : Hour);
    nanosleep(&step, nullptr);
}

}  // namespace tavrel

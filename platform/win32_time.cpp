// Win32 backend, time: the clock, waits, threads, the periodic timer of the
// hotkey poll, and keeping them on time while the window is hidden.
// Differs from X11: waits use a high-resolution waitable timer with
// MsgWaitForMultipleObjects, the poll has a waitable timer of its own (below),
// and the process opts out of Windows' power throttling, which would otherwise
// stretch both once the window is covered or minimized.
#ifndef _WIN32
#error "win32_time.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/primitives.h"
#include "platform/win32_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

// Missing from mingw-w64's headers; Windows 10 1803 and Wine accept it.
constexpr DWORD HighResolutionTimerFlag = 0x2;

// SetTimer rounds its period up to the system clock's tick (15.6 ms unless some
// program raised the resolution), so in our own loop a high-resolution periodic
// waitable timer drives the routine instead. The thread timer stays armed for
// every other loop that dispatches this thread's messages (message boxes, file
// dialogs, window moves, waits on the UI thread): there it ticks as it always did.
struct TimeState {
    void (*routine)() = nullptr;
    UINT_PTR threadTimerId = 0;  // the id Windows chose for the thread timer
    HANDLE waitable = nullptr;   // null where the system has no high-resolution timer
};
TimeState gTime;

struct ThreadStart {
    ThreadRoutine routine;
    std::int32_t parameter;
};

DWORD WINAPI ThreadTrampoline(LPVOID raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.routine(start.parameter);
}

void CALLBACK ThreadTimerProc(HWND, UINT, UINT_PTR, DWORD) { RunPollRoutine(); }

std::int64_t PerformanceFrequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : std::int64_t{1};
    }();
    return frequency;
}

}  // namespace

HANDLE MakeHighResolutionTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimerFlag, TIMER_ALL_ACCESS);
    // Older systems refuse the high-resolution flag: an ordinary auto-reset timer then.
    return timer != nullptr ? timer : CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) return;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HANDLE PollTimer() { return gTime.waitable; }

void RunPollRoutine() {
    if (gTime.routine != nullptr) gTime.routine();
}

bool IsPollThreadTimerTick(const MSG& msg) {
    return msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == gTime.threadTimerId;
}

ULONG OptOutOfPowerThrottling(SetProcessInformationFunction setInformation) {
    if (setInformation == nullptr) return 0;
    // Windows 11 also keeps a hidden process's timer resolution on request;
    // Windows 10 knows only the execution speed and may refuse the pair: then that alone.
    const ULONG masks[] = {PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION,
                           PROCESS_POWER_THROTTLING_EXECUTION_SPEED};
    for (const ULONG mask : masks) {
        // StateMask 0: throttling off for each flag named in ControlMask.
        PROCESS_POWER_THROTTLING_STATE state{PROCESS_POWER_THROTTLING_CURRENT_VERSION, mask, 0};
        if (setInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state)) return mask;
    }
    return 0;
}

void OptOutOfPowerThrottling() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    OptOutOfPowerThrottling(reinterpret_cast<SetProcessInformationFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessInformation"))));
}

// ---- Threads and time ----------------------------------------------------

void StartPeriodicTimer(std::int32_t periodMs, void (*routine)()) {
    const LONG period = periodMs > 0 ? periodMs : 1;
    gTime.routine = routine;
    // A thread timer's id is chosen by Windows; passing the one it chose replaces that timer.
    const UINT_PTR made = SetTimer(nullptr, gTime.threadTimerId, static_cast<UINT>(period), ThreadTimerProc);
    if (made != 0) gTime.threadTimerId = made;
    if (gTime.waitable == nullptr) {
        gTime.waitable = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimerFlag, TIMER_ALL_ACCESS);
    }
    if (gTime.waitable == nullptr) return;
    LARGE_INTEGER due;
    due.QuadPart = -10000LL * period;
    if (!SetWaitableTimer(gTime.waitable, &due, period, nullptr, nullptr, FALSE)) {
        CloseHandle(gTime.waitable);
        gTime.waitable = nullptr;
    }
}

void StartThread(ThreadRoutine routine, std::int32_t parameter) {
    auto* start = new ThreadStart{routine, parameter};
    HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, nullptr);
    if (thread == nullptr) {
        // No thread to be had: the routine is skipped, the program goes on.
        delete start;
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) ReportFailure(MsgNoThread);
        return;
    }
    CloseHandle(thread);
}

std::int64_t MonotonicNanoseconds() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::int64_t frequency = PerformanceFrequency();
    const std::int64_t ticks = counter.QuadPart;
    // Split so that ticks * 1e9 cannot overflow.
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

void WaitForMessagesUntil(std::int64_t deadline) {
    const std::int64_t remaining = deadline - MonotonicNanoseconds();
    if (remaining <= 0) return;
    // Without a timer the wait is in milliseconds, hour-long steps at most.
    const std::int64_t remainingMs = (remaining + 999999) / 1000000;
    const auto fallback = static_cast<DWORD>(remainingMs < 3600000 ? remainingMs : 3600000);
    HANDLE timer = MakeHighResolutionTimer();
    LARGE_INTEGER due;
    due.QuadPart = -((remaining + 99) / 100);  // negative: relative, in 100 ns units
    const bool armed = timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    const DWORD result =
        MsgWaitForMultipleObjects(armed ? 1 : 0, &timer, FALSE, armed ? INFINITE : fallback, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0 + (armed ? 1 : 0)) {
        PumpMessages();
    } else if (result == WAIT_FAILED) {
        Sleep(fallback);
    }
    if (timer != nullptr) CloseHandle(timer);
}

}  // namespace tavrel

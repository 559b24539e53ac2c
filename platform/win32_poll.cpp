// Win32 backend: the UI thread's message loop and the periodic timer of the hotkey poll.
// SetTimer rounds its period up to the system clock's tick (15.6 ms unless some
// program raised the resolution), so in our own loop a high-resolution periodic
// waitable timer drives the routine instead. The thread timer stays armed for
// every other loop that dispatches this thread's messages (message boxes, file
// dialogs, window moves, waits on the UI thread): there it ticks as it always did.
#ifndef _WIN32
#error "win32_poll.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include "platform/platform.h"

namespace tavrel {

namespace {

// Missing from mingw-w64's headers; Windows 10 1803 and Wine accept it.
constexpr DWORD HighResolutionTimerFlag = 0x2;

struct PollState {
    void (*routine)() = nullptr;
    UINT_PTR threadTimerId = 0;  // the id Windows chose for the thread timer
    HANDLE waitable = nullptr;   // null where the system has no high-resolution timer
};
PollState gPoll;

void RunRoutine() {
    if (gPoll.routine != nullptr) gPoll.routine();
}

void CALLBACK ThreadTimerProc(HWND, UINT, UINT_PTR, DWORD) { RunRoutine(); }

bool IsThreadTimerTick(const MSG& msg) {
    return msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == gPoll.threadTimerId;
}

// The plain loop, where only the thread timer ticks.
void RunPlainLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

void StartPeriodicTimer(std::int32_t periodMs, void (*routine)()) {
    const LONG period = periodMs > 0 ? periodMs : 1;
    gPoll.routine = routine;
    // A thread timer's id is chosen by Windows; passing the one it chose replaces that timer.
    const UINT_PTR made = SetTimer(nullptr, gPoll.threadTimerId, static_cast<UINT>(period), ThreadTimerProc);
    if (made != 0) gPoll.threadTimerId = made;
    if (gPoll.waitable == nullptr) {
        gPoll.waitable = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimerFlag, TIMER_ALL_ACCESS);
    }
    if (gPoll.waitable == nullptr) return;
    LARGE_INTEGER due;
    due.QuadPart = -10000LL * period;
    if (!SetWaitableTimer(gPoll.waitable, &due, period, nullptr, nullptr, FALSE)) {
        CloseHandle(gPoll.waitable);
        gPoll.waitable = nullptr;
    }
}

void RunMessageLoop() {
    for (;;) {
        HANDLE timer = gPoll.waitable;
        // While the waitable timer drives the poll, the thread timer's expiries do not wake this loop.
        const DWORD wake = timer != nullptr ? (QS_ALLINPUT & ~QS_TIMER) : QS_ALLINPUT;
        const DWORD result =
            MsgWaitForMultipleObjectsEx(timer != nullptr ? 1 : 0, &timer, INFINITE, wake, MWMO_INPUTAVAILABLE);
        if (result == WAIT_FAILED) {
            RunPlainLoop();
            return;
        }
        if (timer != nullptr && result == WAIT_OBJECT_0) {
            RunRoutine();
            continue;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return;
            if (gPoll.waitable != nullptr && IsThreadTimerTick(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // A long run of messages must not hold the poll back.
            if (gPoll.waitable != nullptr && WaitForSingleObject(gPoll.waitable, 0) == WAIT_OBJECT_0) RunRoutine();
        }
    }
}

}  // namespace tavrel

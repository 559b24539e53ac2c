// Replay pacing of the real Windows program: thirty recorded click lines played
// onto a target window of this process that logs when each press is dispatched,
// beside a minimal loop making the same calls (SetCursorPos, SendInput) at fixed
// deadlines, half a second out of phase, on the same target in the same run.
// usage: tavrel_pacing_bench.exe path\to\tavrel.exe [clicks]
#ifndef _WIN32
#error "win32_pacing_bench.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pacing.h"

namespace {

constexpr int TargetX = 700, TargetY = 350, TargetW = 400, TargetH = 300;
constexpr int OursX = 800, LoopX = 1000, ClickY = 500;  // where each stream clicks on the target
constexpr DWORD HighResolutionTimerFlag = 0x2;  // missing from mingw-w64's headers

std::int64_t Now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return c.QuadPart / f.QuadPart * 1000000000 + c.QuadPart % f.QuadPart * 1000000000 / f.QuadPart;
}

std::vector<std::int64_t> gOurs, gLoop;  // the UI thread's only
std::atomic<std::int64_t> gFirstOurs{0};
std::atomic<bool> gDone{false};

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        const std::int64_t at = Now();
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(window, &p);
        if (p.x == OursX) {
            if (gOurs.empty()) gFirstOurs.store(at);
            gOurs.push_back(at);
        } else if (p.x == LoopX) {
            gLoop.push_back(at);
        }
        return 0;
    }
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return DefWindowProcW(window, message, wParam, lParam);
}

void SendKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// Other Wine processes see key state with a lag: held well past it.
void PressKey(WORD key) {
    SendKey(key, true);
    Sleep(120);
    SendKey(key, false);
    Sleep(120);
}

// Waits until the counter reaches deadline on a high-resolution timer.
void WaitUntil(HANDLE timer, std::int64_t deadline) {
    for (std::int64_t now = Now(); now < deadline; now = Now()) {
        LARGE_INTEGER due;
        due.QuadPart = -((deadline - now + 99) / 100);
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer, INFINITE);
    }
}

struct Run {
    int clicks;
};

// Records the script, starts the replay and runs the fixed-deadline loop beside it.
DWORD WINAPI Drive(LPVOID raw) {
    const int clicks = static_cast<Run*>(raw)->clicks;
    SetCursorPos(OursX, ClickY);
    Sleep(200);
    for (int i = 0; i < clicks; ++i) PressKey(VK_F7);
    Sleep(500);
    PressKey(VK_F9);
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimerFlag, TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    const std::int64_t give_up = Now() + 10000000000LL;
    while (gFirstOurs.load() == 0 && Now() < give_up) Sleep(1);
    const std::int64_t start = (gFirstOurs.load() != 0 ? gFirstOurs.load() : Now()) + 500000000;
    for (int k = 0; k < clicks && !gDone.load(); ++k) {
        WaitUntil(timer, start + k * 1000000000LL);
        SetCursorPos(LoopX, ClickY);
        INPUT buttons[2]{};
        buttons[0].type = buttons[1].type = INPUT_MOUSE;
        buttons[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        buttons[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, buttons, sizeof(INPUT));
    }
    CloseHandle(timer);
    return 0;
}

// Tavrel's main window, by its caption.
BOOL CALLBACK FindTavrel(HWND window, LPARAM found) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (IsWindowVisible(window) && std::wstring(title).rfind(L"Tavrel", 0) == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Run run{argc > 2 ? std::atoi(argv[2]) : 30};
    const std::size_t clicks = static_cast<std::size_t>(run.clicks);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = TargetProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = L"TavrelPacingTarget";
    RegisterClassW(&windowClass);
    HWND target = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE,
                                  TargetX, TargetY, TargetW, TargetH, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (target == nullptr) return 1;

    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION app{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &app)) return 1;
    HWND found = nullptr;
    for (int i = 0; i < 300 && found == nullptr; ++i) {
        EnumWindows(FindTavrel, reinterpret_cast<LPARAM>(&found));
        if (found == nullptr) Sleep(50);
    }
    if (found == nullptr) return 1;
    Sleep(500);
    HANDLE driver = CreateThread(nullptr, 0, Drive, &run, 0, nullptr);

    const std::int64_t give_up = Now() + (static_cast<std::int64_t>(clicks) * 250 + 45000) * 1000000LL;
    while ((gOurs.size() < clicks || gLoop.size() < clicks) && Now() < give_up) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    gDone.store(true);
    SendKey(VK_F10, true);
    Sleep(120);
    SendKey(VK_F10, false);
    WaitForSingleObject(driver, 5000);
    CloseHandle(driver);
    TerminateProcess(app.hProcess, 0);
    CloseHandle(app.hProcess);
    CloseHandle(app.hThread);
    if (gOurs.size() < clicks || gLoop.size() < clicks) {
        std::fprintf(stderr, "pacing: %zu and %zu of %zu presses arrived\n", gOurs.size(), gLoop.size(), clicks);
        return 1;
    }
    tavrel::PrintPacingRows(tavrel::MeasurePacing(gOurs), tavrel::MeasurePacing(gLoop), clicks);
    return 0;
}

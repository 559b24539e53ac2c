// Win32 backend: keys, timers, threads, clock and waits, pointer and files.
#ifndef _WIN32
#error "win32_platform.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <limits>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace tavrel {

namespace {

// Missing from mingw-w64's headers; Windows 10 1803 and Wine accept it.
constexpr DWORD HighResolutionTimerFlag = 0x2;

struct Win32State {
    std::atomic<long> tempCounter{0};  // keeps temporaries of concurrent saves apart
};
Win32State gWin32;

struct ThreadStart {
    ThreadRoutine routine;
    std::int32_t parameter;
};

DWORD WINAPI ThreadTrampoline(LPVOID raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.routine(start.parameter);
}

// Decimal digits; std::to_wstring would pull in the C library's whole printf.
std::wstring Digits(unsigned long value) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Dispatches the thread's pending messages; WM_QUIT stays queued for the thread's own loop.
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

std::int64_t PerformanceFrequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : std::int64_t{1};
    }();
    return frequency;
}

}  // namespace

// ---- Key state ------------------------------------------------------------

void ReadKeySnapshot(std::span<const std::int32_t> codes, KeySnapshot& snapshot) {
    for (std::int32_t code : codes) {
        if (code < 1 || code > 255) continue;
        snapshot[static_cast<std::size_t>(code)] = GetAsyncKeyState(code);
    }
}

// ---- Threads and time ----------------------------------------------------

void StartThread(ThreadRoutine routine, std::int32_t parameter) {
    auto* start = new ThreadStart{routine, parameter};
    HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, nullptr);
    if (thread == nullptr) {
        // No thread to be had: the routine is skipped, the program goes on.
        delete start;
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

void WaitUntil(std::int64_t deadline) {
    if (MonotonicNanoseconds() >= deadline) return;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimerFlag, TIMER_ALL_ACCESS);
    // Older systems refuse the high-resolution flag: an ordinary auto-reset timer then.
    if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    for (std::int64_t now = MonotonicNanoseconds(); now < deadline; now = MonotonicNanoseconds()) {
        const std::int64_t remaining = deadline - now;
        LARGE_INTEGER due;
        due.QuadPart = -((remaining + 99) / 100);  // negative: relative, in 100 ns units
        const bool armed = timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        // Without a timer the wait is in milliseconds, hour-long steps at most.
        const std::int64_t remainingMs = (remaining + 999999) / 1000000;
        const DWORD timeout = armed ? INFINITE : static_cast<DWORD>(remainingMs < 3600000 ? remainingMs : 3600000);
        const DWORD result = MsgWaitForMultipleObjects(armed ? 1 : 0, &timer, FALSE, timeout, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0 + (armed ? 1 : 0)) {
            PumpMessages();
        } else if (result == WAIT_FAILED) {
            Sleep(static_cast<DWORD>(remainingMs < 3600000 ? remainingMs : 3600000));
        }
        // Signalled or timed out: the loop looks at the clock, which has the last word.
    }
    if (timer != nullptr) CloseHandle(timer);
}

// ---- Pointer --------------------------------------------------------------

ScreenPoint CursorPosition() {
    POINT p{};
    if (!GetCursorPos(&p)) return {};
    return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

void ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    SetCursorPos(x, y);
    const bool right = kind == 2 || kind == 3;
    const int pairs = (kind == 1 || kind == 3) ? 2 : 1;
    const DWORD down = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    const DWORD up = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    for (int i = 0; i < pairs; ++i) {
        mouse_event(down, 0, 0, 0, 0);
        mouse_event(up, 0, 0, 0, 0);
    }
}

// ---- Files ----------------------------------------------------------------

std::optional<std::vector<unsigned char>> ReadWholeFile(const std::string& path) {
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::vector<unsigned char>> result;
    BY_HANDLE_FILE_INFORMATION info{};
    // Some systems open a folder as a file: it has no content to give.
    if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        std::vector<unsigned char> bytes;
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        unsigned char chunk[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) break;
            if (got == 0) {
                result = std::move(bytes);
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }
    CloseHandle(file);
    return result;
}

bool WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes) {
    const std::wstring target = WideFromUtf8(path);
    const auto serial = static_cast<unsigned long>(++gWin32.tempCounter);
    const std::wstring temp = target + L"." + Digits(GetCurrentProcessId()) + L"." + Digits(serial) + L".tmp";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD step = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, step, &written, nullptr) && written == step;
        done += written;
    }
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

std::string ProgramDirectory() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (got == 0) return {};
        if (got < name.size()) {
            name.resize(got);
            break;
        }
        name.resize(name.size() * 2);
    }
    // The folder keeps its separator only when it is a drive's root, as C:\ is.
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    name.resize(slash == 2 && name[1] == L':' ? slash + 1 : slash);
    return Utf8FromWide(name);
}

std::string PathToText(std::string_view path) { return GbkFromWide(WideFromUtf8(path)); }

}  // namespace tavrel

// A window program has no console for libstdc++'s verbose terminate handler to
// print to; this one stands in for it, which keeps that handler and the name
// demangler it needs (about 48 KB) out of the static executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The contract driver for the Win32 backend: its window, keys sent with
// SendInput, the Win32 tests' click target, a message window for posts, and a
// watcher that closes a notice's message box.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "platform/win32_internal.h"
#include "tests/contract/driver.h"
#include "tests/win32/win32_test_util.h"

namespace tavrel {
namespace contract {

namespace {

constexpr UINT WorkMessage = WM_APP + 7;

struct DriverState {
    HWND messages = nullptr;  // message-only window of the UI thread, for posted work
    HANDLE held = INVALID_HANDLE_VALUE;
};
DriverState gDriver;

LRESULT CALLBACK MessagesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WorkMessage) {
        reinterpret_cast<void (*)()>(lParam)();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ScreenPoint ClientOrigin() {
    POINT p{0, 0};
    ClientToScreen(MainWindowHandle(), &p);
    return {p.x, p.y};
}

void PumpFor(int ms) { test::PumpFor(static_cast<DWORD>(ms)); }

void SetKeyDown(std::int32_t code, bool down) { test::SendKey(static_cast<WORD>(code), down); }

bool OpenClickTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    test::gTarget.log.clear();
    const bool made = test::CreateTarget(x, y, width, height) != nullptr;
    PumpFor(100);
    return made;
}

std::vector<ButtonEvent> TargetEvents(std::size_t count, int ms) {
    test::PumpUntil([&] { return test::gTarget.log.size() >= count; }, static_cast<DWORD>(ms));
    std::vector<ButtonEvent> events;
    for (const test::MouseRecord& r : std::exchange(test::gTarget.log, {})) {
        const bool left = r.message == WM_LBUTTONDOWN || r.message == WM_LBUTTONUP;
        const bool down = r.message == WM_LBUTTONDOWN || r.message == WM_RBUTTONDOWN;
        events.push_back({{r.x, r.y}, left ? 1 : 3, down});
    }
    return events;
}

void CloseClickTarget() {
    if (test::gTarget.window != nullptr) DestroyWindow(test::gTarget.window);
    test::gTarget.window = nullptr;
}

// The UI thread's cursor: what the window shows while that thread works.
std::uint64_t ShownCursor() { return reinterpret_cast<std::uintptr_t>(GetCursor()); }

// The notice's box runs its own loop on this thread, inside the dispatch below:
// another thread finds it, reads it and presses its OK button.
std::optional<std::string> TakeNotice(int ms) {
    const DWORD uiThread = GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::optional<std::string> text;
    std::thread watcher([&] {
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
        while (GetTickCount64() < end) {
            if (HWND box = test::DialogOfThread(uiThread)) {
                wchar_t said[1024] = {};
                SendMessageW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(said));
                text = GbkFromWide(said);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
                break;
            }
            Sleep(10);
        }
        done.store(true);
    });
    while (!done.load()) PumpFor(5);
    watcher.join();
    PumpFor(50);  // the box goes
    return text;
}

void PostToUiThread(void (*work)(), int afterMs) {
    if (gDriver.messages == nullptr) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = MessagesProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TavrelContractMessages";
        RegisterClassW(&windowClass);
        gDriver.messages = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           windowClass.hInstance, nullptr);
    }
    HWND messages = gDriver.messages;
    std::thread([messages, work, afterMs] {
        Sleep(static_cast<DWORD>(afterMs));
        PostMessageW(messages, WorkMessage, 0, reinterpret_cast<LPARAM>(work));
    }).detach();
}

std::string TempFolder() { return Utf8FromWide(test::MakeTempFolder(L"tavrel_contract")); }

// Held open elsewhere without delete sharing, the file cannot be replaced.
void BreakWrites(const std::string& path) {
    gDriver.held = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

void RestoreWrites() {
    if (gDriver.held != INVALID_HANDLE_VALUE) CloseHandle(gDriver.held);
    gDriver.held = INVALID_HANDLE_VALUE;
}

void SetWriteProtected(const std::string& path, bool on) {
    SetFileAttributesW(WideFromUtf8(path).c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

void MakeFolder(const std::string& path) { CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr); }

void MakeFileOfAge(const std::string& path, int daysAgo) {
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= static_cast<ULONGLONG>(daysAgo) * 24 * 3600 * 10000000;
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    SetFileTime(file, nullptr, nullptr, &then);
    CloseHandle(file);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::wstring& name : test::FolderEntries(WideFromUtf8(folder))) names.push_back(Utf8FromWide(name));
    return names;
}

}  // namespace contract
}  // namespace tavrel

// The contract driver for the Win32 backend: its window, keys sent with
// SendInput, a top-most window that records clicks, a message window for posts.
#include <windows.h>

#include <string>
#include <thread>
#include <utility>

#include "platform/win32_internal.h"
#include "tests/contract/driver.h"

namespace tavrel {
namespace contract {

namespace {

constexpr UINT WorkMessage = WM_APP + 7;

struct DriverState {
    bool opened = false, made = false;
    HWND target = nullptr;
    HWND messages = nullptr;  // message-only window of the UI thread, for posted work
    std::vector<Press> presses;
    HANDLE held = INVALID_HANDLE_VALUE;
};
DriverState gDriver;

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ClientToScreen(window, &p);
            gDriver.presses.push_back({{p.x, p.y}, message == WM_LBUTTONDOWN ? 1 : 3});
            return 0;
        }
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK MessagesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WorkMessage) {
        reinterpret_cast<void (*)()>(lParam)();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(const wchar_t* className, WNDPROC proc, DWORD exStyle, DWORD style, int x, int y, int w, int h,
                HWND parent) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(exStyle, className, L"", style, x, y, w, h, parent, nullptr, windowClass.hInstance, nullptr);
}

// The main window's client area on the screen.
ScreenPoint ClientOrigin() {
    POINT p{0, 0};
    ClientToScreen(MainWindowHandle(), &p);
    return {p.x, p.y};
}

}  // namespace

bool OpenWindow() {
    if (!gDriver.opened) {
        gDriver.opened = true;
        gDriver.made = CreateMainWindow(ContractWindow);
        if (gDriver.made) PumpFor(100);
    }
    return gDriver.made;
}

void PumpFor(int ms) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now < 5 ? end - now : 5), QS_ALLINPUT);
    }
}

void SetKeyDown(std::int32_t code, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(code);
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(code), MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

void TypeIntoScriptBox(std::string_view letters) {
    const ControlSpec& box = ContractControls[ScriptBoxControl];
    const ScreenPoint origin = ClientOrigin();
    ClickAt(origin.x + box.x + box.width / 2, origin.y + box.y + box.height / 2, ClickLeft);
    PumpFor(100);
    for (const char letter : letters) {
        const std::int32_t key = letter - 'a' + 'A';
        SetKeyDown(key, true);
        PumpFor(30);
        SetKeyDown(key, false);
        PumpFor(30);
    }
}

bool OpenClickTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    gDriver.presses.clear();
    gDriver.target = MakeWindow(L"TavrelContractTarget", TargetProc, WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr);
    PumpFor(100);
    return gDriver.target != nullptr;
}

std::vector<Press> TargetPresses(std::size_t count, int ms) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (gDriver.presses.size() < count && GetTickCount64() < end) PumpFor(5);
    return std::exchange(gDriver.presses, {});
}

void CloseClickTarget() {
    if (gDriver.target != nullptr) DestroyWindow(gDriver.target);
    gDriver.target = nullptr;
}

// The UI thread's cursor: what the window shows while that thread works.
std::uint64_t ShownCursor() { return reinterpret_cast<std::uintptr_t>(GetCursor()); }

void PostToUiThread(void (*work)(), int afterMs) {
    if (gDriver.messages == nullptr) {
        gDriver.messages = MakeWindow(L"TavrelContractMessages", MessagesProc, 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
    }
    HWND messages = gDriver.messages;
    std::thread([messages, work, afterMs] {
        Sleep(static_cast<DWORD>(afterMs));
        PostMessageW(messages, WorkMessage, 0, reinterpret_cast<LPARAM>(work));
    }).detach();
}

std::string TempFolder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static int made = 0;
    const std::wstring folder = std::wstring(base) + L"tavrel_contract_" + std::to_wstring(GetCurrentProcessId()) +
                                L"_" + std::to_wstring(++made);
    CreateDirectoryW(folder.c_str(), nullptr);
    return Utf8FromWide(folder);
}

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
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((WideFromUtf8(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Utf8FromWide(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace contract
}  // namespace tavrel

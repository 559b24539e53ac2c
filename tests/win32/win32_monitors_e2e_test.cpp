// End to end on three monitors (run by run_on_monitors.sh): tavrel.exe records
// clicks on the monitors left of and above the primary, where coordinates are
// negative, saves and loads them exactly, and replays them there.
#ifndef _WIN32
#error "win32_monitors_e2e_test.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win32/win32_test_util.h"

namespace tavrel {
namespace {

using test::gTarget;
using test::PumpFor;
using test::PumpUntil;

constexpr int SaveId = 103, LoadId = 104, ScriptBoxId = 105;
const wchar_t* const Caption = L"Tavrel - tavrel.example.org";

// A point on the monitor left of the primary, and one on the monitor above it.
constexpr POINT OnLeft{-300, 200}, OnTop{500, -300};

// A path from the build (a Unix path under Wine) in Windows form.
std::wstring WindowsPath(const char* path) {
    std::wstring wide = L"Z:";
    for (const char* p = path; *p != '\0'; ++p) wide.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    return wide;
}

std::string Gbk(const std::wstring& text) {
    const int count = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

std::wstring ClickLine(const wchar_t* kind, POINT p) {
    return std::wstring(kind) + L"\u70b9\u51fb\uff08" + std::to_wstring(p.x) + L"\uff0c" + std::to_wstring(p.y) + L"\uff09\r\n";
}

std::string FileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// Another process's control text; WM_GETTEXT is marshalled between processes.
std::wstring ControlText(HWND control) {
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(got));
    return text;
}

BOOL CALLBACK EachMonitor(HMONITOR, HDC, LPRECT rect, LPARAM raw) {
    reinterpret_cast<std::vector<RECT>*>(raw)->push_back(*rect);
    return TRUE;
}

struct DialogSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM raw) {
    auto* search = reinterpret_cast<DialogSearch*>(raw);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (process != search->process || !IsWindowVisible(window) || std::wstring(name) != L"#32770") return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK FindEdit(HWND window, LPARAM raw) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"Edit") return TRUE;
    *reinterpret_cast<HWND*>(raw) = window;
    return FALSE;
}

class Win32Monitors : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = WindowsPath(TAVREL_MONITORS_DIR);
        CreateDirectoryW(folder.c_str(), nullptr);
        DeleteFileW((folder + L"\\monitors.txt").c_str());
        std::wstring command = L"\"" + WindowsPath(TAVREL_EXE) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                   &startup, &app))
            << "cannot start " << TAVREL_EXE;
        ASSERT_TRUE(PumpUntil(
            [] {
                main = FindWindowW(nullptr, Caption);
                return main != nullptr && IsWindowVisible(main) && GetDlgItem(main, ScriptBoxId) != nullptr;
            },
            20000));
        PumpFor(300);
    }
    static void TearDownTestSuite() {
        if (app.hProcess == nullptr) return;
        if (WaitForSingleObject(app.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(app.hProcess, 1);
        CloseHandle(app.hProcess);
        CloseHandle(app.hThread);
    }

    static HWND Script() { return GetDlgItem(main, ScriptBoxId); }
    static bool ScriptBecomes(const std::wstring& text) {
        return PumpUntil([&] { return ControlText(Script()) == text; }, 3000);
    }
    // Opens the file dialog with the button, confirms name in it and waits until it is gone.
    static bool UseFileDialog(int button, const std::wstring& name) {
        PostMessageW(GetDlgItem(main, button), BM_CLICK, 0, 0);
        DialogSearch search{app.dwProcessId, nullptr};
        PumpUntil(
            [&] {
                EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            10000);
        if (search.found == nullptr) return false;
        HWND edit = nullptr;
        // The name box (cmb13) holds its edit one or two levels down.
        if (HWND combo = GetDlgItem(search.found, 0x47C)) EnumChildWindows(combo, FindEdit, reinterpret_cast<LPARAM>(&edit));
        if (edit == nullptr) edit = GetDlgItem(search.found, 0x480);
        if (edit == nullptr) return false;
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
        HWND dialog = search.found;
        return PumpUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000);
    }

    static inline PROCESS_INFORMATION app{};
    static inline HWND main = nullptr;
    static inline std::wstring folder;
};

TEST_F(Win32Monitors, MonitorsLeftOfAndAboveThePrimaryHaveNegativeCoordinates) {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, EachMonitor, reinterpret_cast<LPARAM>(&monitors));
    std::vector<std::string> seen;
    for (const RECT& r : monitors) {
        seen.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
                       "x" + std::to_string(r.bottom - r.top));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"-1024,0 1024x768", "0,-768 1024x768", "0,0 1280x1024"}));
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1024);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -768);
}

TEST_F(Win32Monitors, ClicksThereAreRecordedSavedLoadedAndReplayedExactly) {
    HWND left = test::CreateTarget(OnLeft.x - 200, OnLeft.y - 100, 500, 300);
    HWND top = test::CreateTarget(OnTop.x - 200, OnTop.y - 100, 500, 300);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(top, nullptr);
    PumpFor(200);

    SendMessageW(Script(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    test::MoveCursorAndSettle(OnLeft.x, OnLeft.y);
    test::PressKey(VK_F7);
    test::MoveCursorAndSettle(OnTop.x, OnTop.y);
    test::PressKey(VK_F8);
    const std::wstring recorded = ClickLine(L"\u5de6\u952e", OnLeft) + ClickLine(L"\u53f3\u952e", OnTop);
    EXPECT_TRUE(ScriptBecomes(recorded)) << Gbk(ControlText(Script()));

    const std::wstring file = folder + L"\\monitors.txt";
    ASSERT_TRUE(UseFileDialog(SaveId, file)) << "no save dialog";
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(file) == Gbk(recorded); }, 5000)) << FileBytes(file);
    SendMessageW(Script(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    ASSERT_TRUE(UseFileDialog(LoadId, file)) << "no open dialog";
    EXPECT_TRUE(ScriptBecomes(recorded)) << Gbk(ControlText(Script()));

    gTarget.log.clear();
    test::PressKey(VK_F9);
    EXPECT_TRUE(PumpUntil([] { return test::Presses().size() >= 2; }, 8000));
    test::PressKey(VK_F10);
    PumpFor(2500);  // the pass in progress ends
    const auto presses = test::Presses();
    ASSERT_GE(presses.size(), 2u);
    EXPECT_EQ(presses[0], (test::MouseRecord{WM_LBUTTONDOWN, OnLeft.x, OnLeft.y, 0}));
    EXPECT_EQ(presses[1], (test::MouseRecord{WM_RBUTTONDOWN, OnTop.x, OnTop.y, 0}));
    DestroyWindow(left);
    DestroyWindow(top);

    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(app.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(app.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace tavrel

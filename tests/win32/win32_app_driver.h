// Driving the real tavrel.exe from outside under Wine, as a user would: starting
// it, its controls, the script's text, the file dialog, files and GBK text.
#pragma once

#ifndef _WIN32
#error "win32_app_driver.h belongs to the Windows build"
#endif

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/win32/win32_test_util.h"

namespace tavrel::test {

constexpr int DelayBoxId = 101, AddDelayId = 102, SaveId = 103, LoadId = 104, ScriptBoxId = 105;
inline const wchar_t* const Caption = L"Tavrel - tavrel.example.org";

// A path from the build (a Unix path under Wine) in Windows form.
inline std::wstring WindowsPath(const char* path) {
    std::wstring wide;
    for (const char* p = path; *p != '\0'; ++p) wide.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    return path[0] == '/' ? L"Z:" + wide : wide;
}

inline std::string Gbk(const std::wstring& text) {
    if (text.empty()) return {};
    const int count = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

inline std::wstring LeftLine(int x, int y) {
    return L"\u5de6\u952e\u70b9\u51fb\uff08" + std::to_wstring(x) + L"\uff0c" + std::to_wstring(y) + L"\uff09\r\n";
}
inline std::wstring RightLine(int x, int y) {
    return L"\u53f3\u952e\u70b9\u51fb\uff08" + std::to_wstring(x) + L"\uff0c" + std::to_wstring(y) + L"\uff09\r\n";
}

inline std::string FileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// Another process's control text; WM_GETTEXT is marshalled between processes.
inline std::wstring ControlText(HWND control) {
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(got));
    return text;
}

struct DialogSearch {
    DWORD process;
    HWND except;
    HWND found;
};

inline BOOL CALLBACK FindDialog(HWND window, LPARAM raw) {
    auto* search = reinterpret_cast<DialogSearch*>(raw);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (process == search->process && window != search->except && IsWindowVisible(window) &&
        std::wstring(name) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

inline BOOL CALLBACK ListChild(HWND window, LPARAM raw) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    *reinterpret_cast<std::string*>(raw) += " " + Gbk(name) + ":" + std::to_string(GetDlgCtrlID(window));
    return TRUE;
}

inline BOOL CALLBACK FindEdit(HWND window, LPARAM raw) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"Edit") return TRUE;
    *reinterpret_cast<HWND*>(raw) = window;
    return FALSE;
}

// The dialog's controls as "class:id", for failure messages.
inline std::string ChildList(HWND dialog) {
    std::string list;
    EnumChildWindows(dialog, ListChild, reinterpret_cast<LPARAM>(&list));
    return list;
}

// A suite that starts tavrel.exe once, in folder, and ends it after the last test.
class AppTest : public testing::Test {
protected:
    static void StartApp(const std::wstring& workFolder) {
        folder = workFolder;
        CreateDirectoryW(folder.c_str(), nullptr);
        std::wstring command = L"\"" + WindowsPath(TAVREL_EXE) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                   &startup, &app))
            << "cannot start " << TAVREL_EXE;
        // Found once shown with its controls: the window exists a little earlier.
        ASSERT_TRUE(PumpUntil(
            [] {
                main = FindWindowW(nullptr, Caption);
                return main != nullptr && IsWindowVisible(main) && GetDlgItem(main, ScriptBoxId) != nullptr;
            },
            20000));
        PumpFor(300);
    }
    static void StopApp() {
        if (app.hProcess == nullptr) return;
        if (WaitForSingleObject(app.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(app.hProcess, 1);
        CloseHandle(app.hProcess);
        CloseHandle(app.hThread);
        app = {};
    }

    // Closes the main window as the user does; the program's exit code, or 99 when it did not end.
    static DWORD CloseApp() {
        PostMessageW(main, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(app.hProcess, 10000) != WAIT_OBJECT_0) return 99;
        DWORD code = 99;
        GetExitCodeProcess(app.hProcess, &code);
        return code;
    }

    // The script box as it is now: the program remakes it to change its wrapping.
    static HWND Script() { return GetDlgItem(main, ScriptBoxId); }
    static void SetScript(const std::wstring& text) {
        SendMessageW(Script(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static bool ScriptBecomes(const std::wstring& text, DWORD timeoutMs = 3000) {
        return PumpUntil([&] { return ControlText(Script()) == text; }, timeoutMs);
    }
    static void PressButton(int id) {
        // Posted: the button's handler may open a modal dialog.
        PostMessageW(GetDlgItem(main, id), BM_CLICK, 0, 0);
    }
    // A visible dialog of the program other than except, within the timeout.
    static HWND WaitForDialog(HWND except = nullptr, DWORD timeoutMs = 10000) {
        DialogSearch search{app.dwProcessId, except, nullptr};
        PumpUntil(
            [&] {
                search.found = nullptr;
                EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            timeoutMs);
        return search.found;
    }
    // Types the name into the file dialog and confirms it.
    static void ConfirmFileName(HWND dialog, const std::wstring& name) {
        HWND edit = nullptr;
        // The name box (cmb13) holds its edit one or two levels down.
        if (HWND combo = GetDlgItem(dialog, 0x47C)) EnumChildWindows(combo, FindEdit, reinterpret_cast<LPARAM>(&edit));
        if (edit == nullptr) edit = GetDlgItem(dialog, 0x480);
        ASSERT_NE(edit, nullptr) << "no file name box in the dialog:" << ChildList(dialog);
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        PressDialogButton(dialog, IDOK);
    }
    // Clicks the button id of a dialog.
    static void PressDialogButton(HWND dialog, int id) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    // Opens the file dialog with the button and confirms name in it; the dialog, or null when none came.
    static HWND UseFileDialog(int button, const std::wstring& name) {
        PressButton(button);
        HWND dialog = WaitForDialog();
        if (dialog != nullptr) ConfirmFileName(dialog, name);
        return dialog;
    }
    static bool Gone(HWND window) {
        return PumpUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, 10000);
    }

    static inline PROCESS_INFORMATION app{};
    static inline HWND main = nullptr;
    static inline std::wstring folder;
};

}  // namespace tavrel::test

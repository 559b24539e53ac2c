// Win32 backend, window: the main window, its controls and edit boxes, the
// message loop, message boxes, notices and the busy cursor.
// Differs from X11: controls scale with the monitor's DPI; edit requests from
// other threads are carried to the UI thread by SendMessage, notices by
// PostMessage, and a notice is a message box rather than a window of our own.
#ifndef _WIN32
#error "win32_window.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

constexpr int FirstControlId = 100;
constexpr UINT EditRequestMessage = WM_APP + 1;
constexpr UINT NoticeMessage = WM_APP + 2;  // lParam: the text, a std::wstring the window procedure deletes
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = 0;
constexpr UINT UnscaledDpi = 96;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

enum class EditOperation { Get, Set, Append };

// A wrapping EDIT control lays a long line out again in time that grows with
// the square of its length (64 KB took over a minute under Wine): a script box
// whose text has a line longer than this scrolls sideways instead.
constexpr std::size_t LongLineChars = 10000;

// A line longer than this is not shown whole: Wine's control measures every
// line again at each change and redraw, which for 10 MB takes seconds and
// starves the hotkeys. The box then shows that line's start, holds the script
// aside (it comes back whole) and is read-only until another script is set.
constexpr std::size_t ShownLineChars = std::size_t{1} << 18;
constexpr std::size_t ShownStartChars = 200;
// Nor is a script longer than this (some 35,000 lines): Wine's control lays out
// about 30 lines a millisecond, so 50 MB froze the window for over a minute.
// The box shows its first lines the same way.
constexpr std::size_t ShownScriptChars = std::size_t{1} << 20;

// A script box's text while it is too long to show whole (empty otherwise:
// only a long script is held).
struct HeldText {
    std::wstring text;
    std::size_t shownLength = 0;  // the control's length when the text was shown: a change means it was replaced
};

// One edit operation, carried to the UI thread so it runs there whole.
struct EditRequest {
    EditOperation operation;
    std::int32_t control;
    std::wstring text;
    bool outOfMemory = false;  // thrown again on the caller's side: exceptions never cross the window procedure
};

struct Win32Window {
    std::atomic<HWND> main{nullptr};  // null once the window is gone
    std::vector<HWND> controls;
    std::vector<bool> unwrapped;  // script boxes made to scroll sideways for a long line
    std::vector<HeldText> held;
    std::vector<ControlSpec> specs;
    std::int32_t clientWidth = 0, clientHeight = 0;
    std::wstring caption;
    HFONT font = nullptr;
    GetDpiForWindowFn getDpiForWindow = nullptr;
    AdjustWindowRectExForDpiFn adjustWindowRectExForDpi = nullptr;
    SystemParametersInfoForDpiFn systemParametersInfoForDpi = nullptr;
};
Win32Window gWindow;

void ResolveDpiFunctions() {
    // Present from Windows 10 1607 (and in Wine); older systems run unscaled.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    gWindow.getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    gWindow.adjustWindowRectExForDpi = reinterpret_cast<AdjustWindowRectExForDpiFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    gWindow.systemParametersInfoForDpi = reinterpret_cast<SystemParametersInfoForDpiFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SystemParametersInfoForDpi")));
}

UINT WindowDpi(HWND window) {
    const UINT dpi = gWindow.getDpiForWindow != nullptr ? gWindow.getDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : UnscaledDpi;
}

int Scale(std::int32_t value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(UnscaledDpi)); }

// The outer size whose client area is the layout's size at this DPI.
SIZE FrameSize(UINT dpi) {
    RECT r{0, 0, Scale(gWindow.clientWidth, dpi), Scale(gWindow.clientHeight, dpi)};
    if (gWindow.adjustWindowRectExForDpi != nullptr) {
        gWindow.adjustWindowRectExForDpi(&r, WindowStyle, FALSE, WindowExStyle, dpi);
    } else {
        AdjustWindowRectEx(&r, WindowStyle, FALSE, WindowExStyle);
    }
    return {r.right - r.left, r.bottom - r.top};
}

// The system's message font at this DPI, for every control.
void UpdateFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    BOOL ok = FALSE;
    if (gWindow.systemParametersInfoForDpi != nullptr) {
        ok = gWindow.systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    }
    if (!ok) ok = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = ok ? CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
    if (font == nullptr) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (HWND control : gWindow.controls) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (gWindow.font != nullptr) DeleteObject(gWindow.font);
    gWindow.font = font;
}

// Places every control at its layout rectangle scaled to the DPI.
void LayOut(UINT dpi) {
    for (std::size_t i = 0; i < gWindow.controls.size(); ++i) {
        const ControlSpec& c = gWindow.specs[i];
        SetWindowPos(gWindow.controls[i], nullptr, Scale(c.x, dpi), Scale(c.y, dpi), Scale(c.width, dpi),
                     Scale(c.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    UpdateFont(dpi);
}

HWND ControlWindow(std::int32_t control) {
    if (control < 0 || static_cast<std::size_t>(control) >= gWindow.controls.size()) return nullptr;
    return gWindow.controls[static_cast<std::size_t>(control)];
}

HWND MakeControl(const ControlSpec& spec, int id, HWND parent, bool wrap = true);

// The length of the line of text from start to newline (its index, or the
// text's end), without its line end.
std::size_t LineLength(const std::wstring& text, std::size_t start, std::size_t newline) {
    if (newline == std::wstring::npos) return text.size() - start;
    return newline - start - (newline > start && text[newline - 1] == L'\r' ? 1 : 0);
}

// Whether text has a line longer than limit; carry counts towards its first line.
bool HasLongLine(const std::wstring& text, std::size_t limit, std::size_t carry = 0) {
    for (std::size_t start = 0;;) {
        const std::size_t newline = text.find(L'\n', start);
        if (LineLength(text, start, newline) + carry > limit) return true;
        if (newline == std::wstring::npos) return false;
        carry = 0;
        start = newline + 1;
    }
}

// The length of text's last line.
std::size_t LastLineLength(const std::wstring& text) {
    const std::size_t newline = text.rfind(L'\n');
    return newline == std::wstring::npos ? text.size() : text.size() - newline - 1;
}

// Whether text is shown only in part (see ShownLineChars and ShownScriptChars).
bool TooLongToShow(const std::wstring& text) {
    return text.size() > ShownScriptChars || HasLongLine(text, ShownLineChars);
}

// "……（<what>共 N 字，只显示开头；脚本只读）": what stands in for the part not shown.
std::wstring NotShown(const wchar_t* what, std::size_t chars) {
    return L"\u2026\u2026\uFF08" + std::wstring(what) + L"\u5171 " + std::to_wstring(chars) +
           L" \u5B57\uFF0C\u53EA\u663E\u793A\u5F00\u5934\uFF1B\u811A\u672C\u53EA\u8BFB\uFF09";
}

// text as the box shows it: each line longer than ShownLineChars is cut to its
// start, followed by NotShown(此行) and its line end; after ShownScriptChars the
// lines end with NotShown(脚本).
std::wstring ShownText(const std::wstring& text) {
    std::wstring shown;
    for (std::size_t start = 0; start < text.size();) {
        if (shown.size() >= ShownScriptChars) {
            shown += NotShown(L"\u811A\u672C", text.size()) + L"\r\n";
            break;
        }
        const std::size_t newline = text.find(L'\n', start);
        const std::size_t next = newline == std::wstring::npos ? text.size() : newline + 1;
        const std::size_t length = LineLength(text, start, newline);
        if (length > ShownLineChars) {
            std::size_t cut = ShownStartChars;
            if (IS_HIGH_SURROGATE(text[start + cut - 1])) --cut;  // never half a character
            shown.append(text, start, cut);
            shown += NotShown(L"\u6B64\u884C", length);
            shown.append(text, start + length, next - start - length);
        } else {
            shown.append(text, start, next - start);
        }
        start = next;
    }
    return shown;
}

// The control's whole text.
std::wstring ControlText(HWND edit) {
    const int length = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(edit, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

// Adds text after the last character and shows it.
void AppendText(HWND edit, const std::wstring& text) {
    const int length = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

// Replaces a script box by one that wraps or one that scrolls sideways (a
// control's wrapping is fixed when it is made); same place, font and tab order.
HWND RemakeScriptBox(std::size_t index, bool wrap) {
    HWND old = gWindow.controls[index];
    HWND main = gWindow.main.load();
    const bool focused = GetFocus() == old;
    RECT r{};
    GetWindowRect(old, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    HWND made = MakeControl(gWindow.specs[index], GetDlgCtrlID(old), main, wrap);
    if (made == nullptr) return old;
    SetWindowPos(made, old, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(gWindow.font), TRUE);
    DestroyWindow(old);
    gWindow.controls[index] = made;
    gWindow.unwrapped[index] = !wrap;
    if (focused) SetFocus(made);
    return made;
}

// Puts text in a script box: holds it aside when it is too long to show whole,
// and picks the wrapping its shown lines need.
void ShowScript(std::size_t index, std::wstring text, bool caretAtEnd) {
    HeldText& held = gWindow.held[index];
    std::wstring shown;
    if (TooLongToShow(text)) {
        shown = ShownText(text);
        held.text = std::move(text);
    } else {
        shown = std::move(text);
        held = {};
    }
    held.shownLength = shown.size();
    HWND edit = gWindow.controls[index];
    if (HasLongLine(shown, LongLineChars) != gWindow.unwrapped[index]) {
        SetWindowTextW(edit, L"");
        edit = RemakeScriptBox(index, gWindow.unwrapped[index]);
    }
    SendMessageW(edit, EM_SETREADONLY, !held.text.empty(), 0);
    SetWindowTextW(edit, shown.c_str());
    if (caretAtEnd) {
        const int end = GetWindowTextLengthW(edit);
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
        SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    }
}

void PerformScriptEdit(std::size_t index, EditRequest& request) {
    HWND edit = gWindow.controls[index];
    HeldText& held = gWindow.held[index];
    if (!held.text.empty() && static_cast<std::size_t>(GetWindowTextLengthW(edit)) != held.shownLength) {
        held = {};  // its text was replaced from outside: the control holds the script again
        SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    }
    switch (request.operation) {
        case EditOperation::Get:
            request.text = held.text.empty() ? ControlText(edit) : held.text;
            return;
        case EditOperation::Set:
            ShowScript(index, std::move(request.text), false);
            return;
        case EditOperation::Append:
            break;
    }
    // Appended text may continue the last line: a line that grows too long for
    // the control as it is makes the whole script be set again.
    const std::size_t limit = gWindow.unwrapped[index] ? ShownLineChars : LongLineChars;
    std::size_t lastLength = 0;
    if (!held.text.empty()) {
        lastLength = LastLineLength(held.text);
    } else {
        const int lines = static_cast<int>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
        const LRESULT lastStart = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
        lastLength = static_cast<std::size_t>(SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(lastStart), 0));
    }
    if (HasLongLine(request.text, limit, lastLength)) {
        // Made whole before anything changes: running out of memory here leaves the box as it was.
        std::wstring whole = (held.text.empty() ? ControlText(edit) : held.text) + request.text;
        ShowScript(index, std::move(whole), true);
        return;
    }
    if (!held.text.empty()) {
        held.text += request.text;
        held.shownLength += request.text.size();
    }
    AppendText(edit, request.text);
}

void PerformEdit(EditRequest& request) {
    HWND edit = ControlWindow(request.control);
    if (edit == nullptr) return;
    const auto index = static_cast<std::size_t>(request.control);
    if (gWindow.specs[index].kind == ControlKind::ScriptEdit) {
        PerformScriptEdit(index, request);
        return;
    }
    switch (request.operation) {
        case EditOperation::Get:
            request.text = ControlText(edit);
            break;
        case EditOperation::Set:
            SetWindowTextW(edit, request.text.c_str());
            break;
        case EditOperation::Append:
            AppendText(edit, request.text);
            break;
    }
}

// Runs the request on the UI thread; nothing happens once the window is gone.
void SendEdit(EditRequest& request) {
    HWND main = gWindow.main.load();
    if (main != nullptr) SendMessageW(main, EditRequestMessage, 0, reinterpret_cast<LPARAM>(&request));
    if (request.outOfMemory) throw std::bad_alloc();
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case EditRequestMessage: {
            auto& request = *reinterpret_cast<EditRequest*>(lParam);
            try {
                PerformEdit(request);
            } catch (const std::bad_alloc&) {
                request.outOfMemory = true;
            }
            return 1;
        }
        case NoticeMessage: {
            const std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
            // Nobody waits for this box; in its loop the thread timer still runs the hotkey poll.
            MessageBoxW(window, text->c_str(), gWindow.caption.c_str(), MB_OK | MB_ICONWARNING);
            return 0;
        }
        case WM_COMMAND: {
            const int index = LOWORD(wParam) - FirstControlId;
            if (HIWORD(wParam) == BN_CLICKED && index >= 0 && static_cast<std::size_t>(index) < gWindow.specs.size() &&
                gWindow.specs[static_cast<std::size_t>(index)].kind == ControlKind::Button) {
                OnButtonPressed(index);
                return 0;
            }
            break;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            LayOut(HIWORD(wParam));
            return 0;
        }
        case WM_DESTROY:
            gWindow.main.store(nullptr);
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeControl(const ControlSpec& spec, int id, HWND parent, bool wrap) {
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (spec.kind) {
        case ControlKind::Label:
            style |= SS_LEFT;
            break;
        case ControlKind::LineEdit:
            className = L"EDIT";
            style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Button:
            className = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        case ControlKind::ScriptEdit:
            // Long lines wrap: no horizontal scrolling, unless a line is too long to wrap.
            className = L"EDIT";
            style |= WS_TABSTOP | WS_VSCROLL | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            if (!wrap) style |= WS_HSCROLL | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
    }
    const std::wstring text = WideFromGbk(spec.text);
    HWND control = CreateWindowExW(exStyle, className, text.c_str(), style, spec.x, spec.y, spec.width, spec.height,
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr && (spec.kind == ControlKind::LineEdit || spec.kind == ControlKind::ScriptEdit)) {
        SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    }
    return control;
}

// Says that the window could not be made; false, for CreateMainWindow to return.
bool WindowFailed() {
    ReportFailure(MsgWindowFailed);
    return false;
}

}  // namespace

bool CreateMainWindow(const WindowSpec& window) {
    OptOutOfPowerThrottling();
    ResolveDpiFunctions();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    // The program's own icon (resource 1); executables without it, such as tests, get the stock one.
    windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"TavrelMainWindow";
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return WindowFailed();

    gWindow.caption = WideFromGbk(window.caption);
    gWindow.clientWidth = window.width;
    gWindow.clientHeight = window.height;
    gWindow.specs.assign(window.controls.begin(), window.controls.end());
    gWindow.controls.clear();
    gWindow.unwrapped.assign(gWindow.specs.size(), false);
    gWindow.held.assign(gWindow.specs.size(), {});

    const SIZE unscaled = FrameSize(UnscaledDpi);
    HWND main = CreateWindowExW(WindowExStyle, windowClass.lpszClassName, gWindow.caption.c_str(), WindowStyle,
                                window.x, window.y, unscaled.cx, unscaled.cy, nullptr, nullptr, instance, nullptr);
    if (main == nullptr) return WindowFailed();
    for (std::size_t i = 0; i < gWindow.specs.size(); ++i) {
        HWND control = MakeControl(gWindow.specs[i], FirstControlId + static_cast<int>(i), main);
        if (control == nullptr) {
            DestroyWindow(main);
            gWindow.controls.clear();
            return WindowFailed();
        }
        gWindow.controls.push_back(control);
    }
    // The DPI is known only once the window exists on its monitor.
    const UINT dpi = WindowDpi(main);
    const SIZE frame = FrameSize(dpi);
    SetWindowPos(main, nullptr, window.x, window.y, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut(dpi);
    gWindow.main.store(main);
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);
    return true;
}

std::string EditBoxText(std::int32_t control) {
    EditRequest request{EditOperation::Get, control, {}};
    SendEdit(request);
    return GbkFromWide(request.text);
}

void SetEditBoxText(std::int32_t control, std::string_view text) {
    EditRequest request{EditOperation::Set, control, WideFromGbk(text)};
    SendEdit(request);
}

void AppendToEditBox(std::int32_t control, std::string_view text) {
    EditRequest request{EditOperation::Append, control, WideFromGbk(text)};
    SendEdit(request);
}

void ShowMessage(std::string_view text) {
    const std::wstring wide = WideFromGbk(text);
    MessageBoxW(gWindow.main.load(), wide.c_str(), gWindow.caption.c_str(), MB_OK);
}

void ShowNotice(std::string_view text) {
    HWND main = gWindow.main.load();
    if (main == nullptr) return;
    auto* wide = new std::wstring(WideFromGbk(text));
    if (!PostMessageW(main, NoticeMessage, 0, reinterpret_cast<LPARAM>(wide))) delete wide;
}

HWND MainWindowHandle() { return gWindow.main.load(); }

const wchar_t* MainCaption() { return gWindow.caption.c_str(); }

namespace {

// The plain loop, where only the thread timer ticks.
void RunPlainLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

void RunMessageLoop() {
    for (;;) {
        HANDLE timer = PollTimer();
        // While the waitable timer drives the poll, the thread timer's expiries do not wake this loop.
        const DWORD wake = timer != nullptr ? (QS_ALLINPUT & ~QS_TIMER) : QS_ALLINPUT;
        const DWORD result =
            MsgWaitForMultipleObjectsEx(timer != nullptr ? 1 : 0, &timer, INFINITE, wake, MWMO_INPUTAVAILABLE);
        if (result == WAIT_FAILED) {
            RunPlainLoop();
            return;
        }
        if (timer != nullptr && result == WAIT_OBJECT_0) {
            RunPollRoutine();
            continue;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return;
            if (timer != nullptr && IsPollThreadTimerTick(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // A long run of messages must not hold the poll back.
            if (timer != nullptr && WaitForSingleObject(timer, 0) == WAIT_OBJECT_0) RunPollRoutine();
        }
    }
}

void ShowBusy(bool busy) {
    // Holds while the UI thread works: nothing processes WM_SETCURSOR until it is done.
    SetCursor(LoadCursorW(nullptr, busy ? MAKEINTRESOURCEW(32514) : MAKEINTRESOURCEW(32512)));  // IDC_WAIT, IDC_ARROW
}

}  // namespace tavrel

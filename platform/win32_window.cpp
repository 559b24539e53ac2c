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
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = 0;
constexpr UINT UnscaledDpi = 96;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

constexpr UINT EditChangedMessage = WM_APP + 2;
constexpr UINT NoticeMessage = WM_APP + 3;  // lParam: the text, a std::wstring the window procedure deletes

enum class EditOperation { Get, Set, Append, Length, Style, Run };

// The longest line and text a script box keeps up with, shown whole: Wine's
// control measures every line again at each change and redraw (a 10 MB line
// took seconds and starved the hotkeys), and lays out about 30 lines a
// millisecond (50 MB froze the window for over a minute).
constexpr EditBoxCapacity Capacity{std::size_t{1} << 18, std::size_t{1} << 20};

// One edit operation, carried to the UI thread so it runs there whole.
struct EditRequest {
    EditOperation operation;
    std::int32_t control;
    std::wstring text;
    std::size_t length = 0;
    EditBoxStyle style{};
    void (*work)(void*) = nullptr;
    void* data = nullptr;
    bool outOfMemory = false;  // thrown again on the caller's side: exceptions never cross the window procedure
};

struct Win32Window {
    std::atomic<HWND> main{nullptr};  // null once the window is gone
    std::vector<HWND> controls;
    std::vector<EditBoxStyle> styles;
    std::vector<std::size_t> lengths;  // each script box's length after the last change the program knows of
    bool placingText = false;          // the program itself changes a box: no change is reported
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
// control's wrapping is fixed when it is made), with the same text, place,
// font and tab order.
void RemakeScriptBox(std::size_t index, bool wrap) {
    HWND old = gWindow.controls[index];
    HWND main = gWindow.main.load();
    const bool focused = GetFocus() == old;
    RECT r{};
    GetWindowRect(old, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    ControlSpec spec = gWindow.specs[index];
    spec.text = {};
    HWND made = MakeControl(spec, GetDlgCtrlID(old), main, wrap);
    if (made == nullptr) return;
    const std::wstring text = ControlText(old);
    SetWindowPos(made, old, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(gWindow.font), TRUE);
    SetWindowTextW(made, text.c_str());
    DestroyWindow(old);
    gWindow.controls[index] = made;
    gWindow.styles[index].wrap = wrap;
    if (focused) SetFocus(made);
}

void PerformEdit(EditRequest& request) {
    if (request.operation == EditOperation::Run) {
        request.work(request.data);
        return;
    }
    HWND edit = ControlWindow(request.control);
    if (edit == nullptr) return;
    const auto index = static_cast<std::size_t>(request.control);
    const ControlKind kind = gWindow.specs[index].kind;
    if (kind != ControlKind::LineEdit && kind != ControlKind::ScriptEdit) return;  // labels and buttons are no edit boxes
    const bool script = kind == ControlKind::ScriptEdit;
    struct Placing {
        Placing() { gWindow.placingText = true; }
        ~Placing() { gWindow.placingText = false; }
    } const placing;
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
        case EditOperation::Length:
            request.length = static_cast<std::size_t>(GetWindowTextLengthW(edit));
            break;
        case EditOperation::Style:
            if (!script) break;
            if (request.style.wrap != gWindow.styles[index].wrap) RemakeScriptBox(index, request.style.wrap);
            SendMessageW(gWindow.controls[index], EM_SETREADONLY, request.style.readOnly, 0);
            gWindow.styles[index].readOnly = request.style.readOnly;
            break;
        case EditOperation::Run:
            break;
    }
    if (script) gWindow.lengths[index] = static_cast<std::size_t>(GetWindowTextLengthW(gWindow.controls[index]));
}

// Runs the request on the UI thread; nothing happens once the window is gone.
void SendEdit(EditRequest& request) {
    HWND main = gWindow.main.load();
    if (main != nullptr) SendMessageW(main, EditRequestMessage, 0, reinterpret_cast<LPARAM>(&request));
    if (request.outOfMemory) throw std::bad_alloc();
}

// The user changed a script box: reported from the loop, once the control is done with the change.
void ScriptBoxChanged(std::size_t index) {
    if (gWindow.placingText) return;
    const auto length = static_cast<std::size_t>(GetWindowTextLengthW(gWindow.controls[index]));
    const std::size_t inserted = length > gWindow.lengths[index] ? length - gWindow.lengths[index] : 0;
    gWindow.lengths[index] = length;
    PostMessageW(gWindow.main.load(), EditChangedMessage, index, static_cast<LPARAM>(inserted));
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
            if (index < 0 || static_cast<std::size_t>(index) >= gWindow.specs.size()) break;
            const ControlKind kind = gWindow.specs[static_cast<std::size_t>(index)].kind;
            if (HIWORD(wParam) == BN_CLICKED && kind == ControlKind::Button) {
                OnButtonPressed(index);
                return 0;
            }
            if (HIWORD(wParam) == EN_CHANGE && kind == ControlKind::ScriptEdit) {
                ScriptBoxChanged(static_cast<std::size_t>(index));
                return 0;
            }
            break;
        }
        case EditChangedMessage:
            OnEditBoxChanged(static_cast<std::int32_t>(wParam), static_cast<std::size_t>(lParam));
            return 0;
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
    gWindow.styles.assign(gWindow.specs.size(), {});
    gWindow.lengths.assign(gWindow.specs.size(), 0);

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

std::size_t EditBoxLength(std::int32_t control) {
    EditRequest request{EditOperation::Length, control, {}};
    SendEdit(request);
    return request.length;
}

void SetEditBoxStyle(std::int32_t control, EditBoxStyle style) {
    EditRequest request{EditOperation::Style, control, {}};
    request.style = style;
    SendEdit(request);
}

EditBoxCapacity ScriptBoxCapacity() { return Capacity; }

void RunSerialised(void (*work)(void*), void* data) {
    EditRequest request{EditOperation::Run, 0, {}};
    request.work = work;
    request.data = data;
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

// What the Win32 backend's files share: text at the system's edge
// (win32_text.cpp), message dispatch, timers, the hotkey poll's timer and the
// power-throttling opt-out (win32_time.cpp), what clicks ask the system
// (win32_input.cpp), the replace routine of saves (win32_files.cpp) and failure
// reports (win32_errors.cpp).
#pragma once

#ifndef _WIN32
#error "win32_internal.h belongs to the Windows build"
#endif

#include <windows.h>

#include <string>
#include <string_view>

namespace tavrel {

// ---- Text (win32_text.cpp) -------------------------------------------------
// GBK <-> UTF-16 through code page 936 whatever the system's own code page is,
// so Chinese text shows on every locale; and the contract's UTF-8 paths <-> UTF-16.

// A byte that starts no character code page 936 decodes (and encodes back the
// same) becomes the private-use character U+F700 + byte, so it survives the way back.
std::wstring WideFromGbk(std::string_view text);
// Characters GBK cannot hold become "?" (never a look-alike); the private-use
// characters made by WideFromGbk become their bytes again.
std::string GbkFromWide(std::wstring_view text);

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// ---- Messages and timers (win32_time.cpp) ----------------------------------

// Dispatches the thread's pending messages; WM_QUIT stays queued for the thread's own loop.
void PumpMessages();
// An auto-reset waitable timer, high-resolution where the system has one; null when none can be made.
HANDLE MakeHighResolutionTimer();
// The periodic waitable timer that drives the hotkey poll in RunMessageLoop, or
// null where there is none (the thread timer alone ticks then). UI thread.
HANDLE PollTimer();
// Runs the poll's routine once. UI thread.
void RunPollRoutine();
// Whether msg is the poll's thread-timer tick, which RunMessageLoop skips while PollTimer drives the poll.
bool IsPollThreadTimerTick(const MSG& msg);

// SetProcessInformation's shape; it is looked up at run time (Windows 8 and later have it).
using SetProcessInformationFunction = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
// Asks Windows 10 and 11 not to slow the process or coarsen its timers while its
// window is covered or minimized (EcoQoS). The ControlMask the system took, 0
// when it refused or has no such call (Wine): nothing changes then. Any thread.
ULONG OptOutOfPowerThrottling(SetProcessInformationFunction setInformation);
// The same through the system's own SetProcessInformation; once at start-up.
void OptOutOfPowerThrottling();

// ---- Clicks (win32_input.cpp) ----------------------------------------------
// What ClickAt asks the system, with stand-ins for tests of what Wine never
// does: a SendInput that inserts fewer events than given, a target above us.

using SendInputFunction = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);
// The integrity level (a SECURITY_MANDATORY_*_RID) of the process that owns
// window, or of this process for null; 0 when it cannot be read.
using IntegrityFunction = DWORD (*)(HWND window);
// The system's own answer to that. Any thread.
DWORD WindowIntegrity(HWND window);
// Makes ClickAt use these in place of the system's calls; null puts the
// system's own back. Any thread.
void UseClickStandIns(SendInputFunction sendInput, IntegrityFunction integrity);

// ---- Window (win32_window.cpp) ---------------------------------------------

// The main window, or null before it is made and once it is gone. Any thread.
HWND MainWindowHandle();
// Its caption, the title of the program's message boxes. UI thread.
const wchar_t* MainCaption();

// ---- Files (win32_files.cpp) -----------------------------------------------

// ReplaceFileW's shape. Saves call the system's; a test may put a stand-in in
// its place to give the errors the system gives only rarely (null: the system's).
using ReplaceFileRoutine = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
void UseReplaceFile(ReplaceFileRoutine routine);

// ---- Failures (win32_errors.cpp) -------------------------------------------

// Tells the user of a failure the program cannot otherwise show (GBK). A
// window program has no console: a message box, owned by no window. Any thread.
void ReportFailure(std::string_view text);

}  // namespace tavrel

// What the contract cases need from the world around a backend: its window,
// its message loop, real key presses and clicks, and a window that records
// clicks. Each backend's test build links one driver_*.cpp; the cases are shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tavrel::contract {

// Control indices of the window OpenWindow makes.
enum : std::int32_t { ScriptBoxControl, LineBoxControl, ButtonControl, LabelControl };

// That window, the same on every backend.
inline const ControlSpec ContractControls[] = {
    {ControlKind::ScriptEdit, "script", 110, 6, 186, 232, ""},
    {ControlKind::LineEdit, "line", 30, 38, 48, 24, ""},
    {ControlKind::Button, "button", 22, 128, 64, 32, "press"},
    {ControlKind::Label, "label", 6, 6, 80, 24, "label"},
};
inline const WindowSpec ContractWindow{50, 50, 306, 317, "Tavrel contract", ContractControls};

// Makes and shows that window once per process; false when the backend cannot make it. UI thread.
bool OpenWindow();

// Handles the UI thread's messages for about ms milliseconds. UI thread.
void PumpFor(int ms);

// Presses or releases a key (a key number) through the platform's real input path, as another program would.
void SetKeyDown(std::int32_t code, bool down);

// The user clicks the middle of a control with the left button. UI thread.
void ClickControl(std::int32_t control);

// The user clicks into the script box and types the lowercase letters there. UI thread.
void TypeIntoScriptBox(std::string_view letters);

// Opens a window covering the rectangle that records the button events landing in it.
bool OpenClickTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
// A button going down or up in the click target: screen position, 1 left or 3 right.
struct ButtonEvent {
    ScreenPoint at;
    int button;
    bool down;
};
// The events the target saw since the last call, once count of them arrived
// or ms passed, pumping the UI thread meanwhile.
std::vector<ButtonEvent> TargetEvents(std::size_t count, int ms);
void CloseClickTarget();

// Which cursor the main window shows now, as a number that differs between
// cursors (the pointer is put over a spot of the window without controls).
std::uint64_t ShownCursor();

// Handles the UI thread's messages until a notice (ShowNotice) shows or ms
// passed, then closes it as the user would: its text as GBK, or nothing when
// none showed.
std::optional<std::string> TakeNotice(int ms);

// Queues work for the UI thread's message dispatch afterMs from now, from
// another thread as a worker would (at once when afterMs is 0).
void PostToUiThread(void (*work)(), int afterMs);

// A fresh empty folder for the file cases, as a UTF-8 path.
std::string TempFolder();
// Makes the next writes of the file at path fail, with the file still there; until RestoreWrites.
void BreakWrites(const std::string& path);
void RestoreWrites();
// Sets or clears the file's write protection, as the user would (mode 0444, the read-only attribute).
void SetWriteProtected(const std::string& path, bool on);
// Makes a folder at path.
void MakeFolder(const std::string& path);
// Makes a small file at path, last written daysAgo days ago.
void MakeFileOfAge(const std::string& path, int daysAgo);
// The names of everything in folder.
std::vector<std::string> FolderNames(const std::string& folder);

// ---- The drivers of real platforms (driver_real.cpp has their common part) ----

// The main window's client area on the screen. UI thread.
ScreenPoint ClientOrigin();

}  // namespace tavrel::contract

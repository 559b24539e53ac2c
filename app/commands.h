// The application's commands and its start-up.
#pragma once

#include <cstdint>

namespace tavrel {

// Hotkey commands: each runs on a thread of its own; the id is ignored.
std::uint32_t RecordLeftClick(std::int32_t hotkeyId);
std::uint32_t RecordRightClick(std::int32_t hotkeyId);

// The largest script file loaded: far above any real script, small enough that
// loading never exhausts memory. Larger files are refused with a message.
constexpr std::uint64_t ScriptSizeLimit = std::uint64_t{64} << 20;

// Button commands, on the UI thread. A file that cannot be loaded or saved is
// named in a message with the reason; the script box keeps its text. A file
// loaded only up to a zero byte is named in a message with how much was kept.
void AddDelay();
void SaveScript();
void LoadScript();

// Start-up: shared state, the window, the dialog's folder and the four hotkeys.
// False when no window could be made. UI thread.
bool StartTavrel();

// The whole program: start-up, then the message loop. Returns the exit code.
int RunTavrel();

}  // namespace tavrel

// Win32 backend, keys: key and mouse-button state for the hotkey poll.
// Differs from X11: the system answers for any key at any time (GetAsyncKeyState),
// so there is no key table of our own and no connection to keep.
#ifndef _WIN32
#error "win32_keys.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include "platform/platform.h"

namespace tavrel {

void ReadKeySnapshot(std::span<const std::int32_t> codes, KeySnapshot& snapshot) {
    for (std::int32_t code : codes) {
        if (code < 1 || code > 255) continue;
        snapshot[static_cast<std::size_t>(code)] = GetAsyncKeyState(code);
    }
}

}  // namespace tavrel

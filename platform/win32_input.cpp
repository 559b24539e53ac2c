// Win32 backend, input: the cursor and synthetic clicks.
// Differs from X11: the system clamps positions to the virtual screen itself,
// and clicks go to whatever window is under the point.
#ifndef _WIN32
#error "win32_input.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include "platform/platform.h"

namespace tavrel {

ScreenPoint CursorPosition() {
    POINT p{};
    if (!GetCursorPos(&p)) return {};
    return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

void ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    SetCursorPos(x, y);
    const bool right = kind == ClickRight || kind == ClickRightTwice;
    const int pairs = (kind == ClickLeftTwice || kind == ClickRightTwice) ? 2 : 1;
    const DWORD down = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    const DWORD up = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    for (int i = 0; i < pairs; ++i) {
        mouse_event(down, 0, 0, 0, 0);
        mouse_event(up, 0, 0, 0, 0);
    }
}

}  // namespace tavrel

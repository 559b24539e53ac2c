// Linux X11 backend, input: the cursor and XTest clicks.
// Differs from Win32: a connection of its own serves every thread, and a click
// is clamped to the root window as the server sees it at that moment.
#ifdef _WIN32
#error "x11_input.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/platform.h"
#include "platform/x11_internal.h"

namespace tavrel {

namespace {

struct InputState {
    std::mutex mutex;  // guards display; one connection serves the pointer calls of every thread
    Display* display = nullptr;
    bool displayTried = false;
};
InputState gInput;

// The backend's own connection, opened at first use. Lock held.
Display* SharedDisplay() {
    if (!gInput.displayTried) {
        gInput.displayTried = true;
        XInitThreads();
        InstallXErrorHandlers();
        gInput.display = XOpenDisplay(nullptr);
    }
    return gInput.display;
}

}  // namespace

// ---- Pointer --------------------------------------------------------------

ScreenPoint CursorPosition() {
    std::lock_guard lock(gInput.mutex);
    Display* display = SharedDisplay();
    if (display == nullptr) return {};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

bool ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    std::lock_guard lock(gInput.mutex);
    Display* display = SharedDisplay();
    if (display == nullptr) return false;
    const unsigned int button = (kind == ClickRight || kind == ClickRightTwice) ? 3 : 1;
    const int times = (kind == ClickLeftTwice || kind == ClickRightTwice) ? 2 : 1;
    // XTest carries 16-bit coordinates: clamp to the root window, as Windows clamps
    // SetCursorPos to the screen, instead of letting a big number wrap elsewhere.
    // Its size is asked now: the screen may have grown or shrunk since start-up.
    const Window root = DefaultRootWindow(display);
    Window rootBack = 0;
    int rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, root, &rootBack, &rootX, &rootY, &width, &height, &border, &depth)) {
        width = static_cast<unsigned int>(DisplayWidth(display, DefaultScreen(display)));
        height = static_cast<unsigned int>(DisplayHeight(display, DefaultScreen(display)));
    }
    x = std::clamp<std::int32_t>(x, 0, static_cast<std::int32_t>(std::min(width, 32768u)) - 1);
    y = std::clamp<std::int32_t>(y, 0, static_cast<std::int32_t>(std::min(height, 32768u)) - 1);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    // Synchronous, so the click has reached the server when the caller goes on.
    XSync(display, False);
    return true;
}

}  // namespace tavrel

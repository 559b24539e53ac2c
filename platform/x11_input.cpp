// Linux X11 backend, input: key state snapshots, the pointer and XTest clicks.
#ifdef _WIN32
#error "x11_input.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/platform.h"

namespace tavrel {

namespace {

constexpr int KeysymsPerCode = 3;
constexpr int VkLButton = 1, VkRButton = 2, VkMButton = 4;

struct InputState {
    std::mutex mutex;  // guards display and the key table; one connection serves every thread
    Display* display = nullptr;
    bool displayTried = false;
    bool keysResolved = false;
    std::array<std::array<KeyCode, KeysymsPerCode>, 256> keycodes{};
};
InputState gX11;

// The backend's own connection, opened at first use. Lock held.
Display* SharedDisplay() {
    if (!gX11.displayTried) {
        gX11.displayTried = true;
        XInitThreads();
        gX11.display = XOpenDisplay(nullptr);
    }
    return gX11.display;
}

// Windows virtual-key codes to the keysyms that count as that key.
std::array<std::array<KeySym, KeysymsPerCode>, 256> KeysymTable() {
    std::array<std::array<KeySym, KeysymsPerCode>, 256> t{};
    auto set = [&](int vk, KeySym a, KeySym b = NoSymbol, KeySym c = NoSymbol) { t[vk] = {a, b, c}; };
    for (int i = 0; i < 24; ++i) set(0x70 + i, XK_F1 + i);
    for (int i = 0; i < 26; ++i) set(0x41 + i, XK_a + i);
    for (int i = 0; i < 10; ++i) set(0x30 + i, XK_0 + i);
    // Keypad digits under both NumLock states.
    const KeySym padOff[10] = {XK_KP_Insert, XK_KP_End,  XK_KP_Down, XK_KP_Next, XK_KP_Left,
                               XK_KP_Begin,  XK_KP_Right, XK_KP_Home, XK_KP_Up,   XK_KP_Prior};
    for (int i = 0; i < 10; ++i) set(0x60 + i, XK_KP_0 + i, padOff[i]);
    set(0x6A, XK_KP_Multiply);
    set(0x6B, XK_KP_Add);
    set(0x6C, XK_KP_Separator);
    set(0x6D, XK_KP_Subtract);
    set(0x6E, XK_KP_Decimal, XK_KP_Delete);
    set(0x6F, XK_KP_Divide);
    set(16, XK_Shift_L, XK_Shift_R);
    set(0xA0, XK_Shift_L);
    set(0xA1, XK_Shift_R);
    set(17, XK_Control_L, XK_Control_R);
    set(0xA2, XK_Control_L);
    set(0xA3, XK_Control_R);
    set(18, XK_Alt_L, XK_Alt_R, XK_Meta_L);
    set(0xA4, XK_Alt_L, XK_Meta_L);
    set(0xA5, XK_Alt_R);
    set(91, XK_Super_L);
    set(92, XK_Super_R);
    set(0x25, XK_Left);
    set(0x26, XK_Up);
    set(0x27, XK_Right);
    set(0x28, XK_Down);
    set(0x2D, XK_Insert);
    set(0x2E, XK_Delete);
    set(0x24, XK_Home);
    set(0x23, XK_End);
    set(0x21, XK_Prior);
    set(0x22, XK_Next);
    set(0x20, XK_space);
    set(0x0D, XK_Return, XK_KP_Enter);
    set(0x1B, XK_Escape);
    set(0x09, XK_Tab);
    set(0x08, XK_BackSpace);
    return t;
}

// Keycodes of every mapped key, once. Lock held.
void ResolveKeys(Display* display) {
    if (gX11.keysResolved) return;
    gX11.keysResolved = true;
    const auto table = KeysymTable();
    for (std::size_t vk = 0; vk < table.size(); ++vk) {
        for (int i = 0; i < KeysymsPerCode; ++i) {
            gX11.keycodes[vk][i] = table[vk][i] == NoSymbol ? 0 : XKeysymToKeycode(display, table[vk][i]);
        }
    }
}

}  // namespace

// ---- Key state ------------------------------------------------------------

void ReadKeySnapshot(std::span<const std::int32_t> codes, KeySnapshot& snapshot) {
    std::lock_guard lock(gX11.mutex);
    Display* display = SharedDisplay();
    char keys[32] = {};
    unsigned int buttons = 0;
    if (display != nullptr) {
        ResolveKeys(display);
        XQueryKeymap(display, keys);
        // The pointer costs a second round trip: only when a mouse button is named.
        bool wantsButtons = false;
        for (const std::int32_t code : codes) wantsButtons |= code == VkLButton || code == VkRButton || code == VkMButton;
        if (wantsButtons) {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &buttons);
        }
    }
    for (const std::int32_t code : codes) {
        if (code < 1 || code > 255) continue;
        bool down = false;
        if (code == VkLButton) {
            down = (buttons & Button1Mask) != 0;
        } else if (code == VkRButton) {
            down = (buttons & Button3Mask) != 0;
        } else if (code == VkMButton) {
            down = (buttons & Button2Mask) != 0;
        } else {
            for (const KeyCode kc : gX11.keycodes[static_cast<std::size_t>(code)]) {
                if (kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0) down = true;
            }
        }
        snapshot[static_cast<std::size_t>(code)] = down ? static_cast<std::int16_t>(-32768) : 0;
    }
}

// ---- Pointer --------------------------------------------------------------

ScreenPoint CursorPosition() {
    std::lock_guard lock(gX11.mutex);
    Display* display = SharedDisplay();
    if (display == nullptr) return {};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

void ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    std::lock_guard lock(gX11.mutex);
    Display* display = SharedDisplay();
    if (display == nullptr) return;
    const unsigned int button = (kind == 2 || kind == 3) ? 3 : 1;
    const int times = (kind == 1 || kind == 3) ? 2 : 1;
    // XTest carries 16-bit coordinates: clamp to the root window, as Windows clamps
    // SetCursorPos to the screen, instead of letting a big number wrap elsewhere.
    const int screen = DefaultScreen(display);
    x = std::clamp<std::int32_t>(x, 0, DisplayWidth(display, screen) - 1);
    y = std::clamp<std::int32_t>(y, 0, DisplayHeight(display, screen) - 1);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    // Synchronous, so the click has reached the server when the caller goes on.
    XSync(display, False);
}

}  // namespace tavrel

// Linux X11 backend, keys: key and mouse-button state for the hotkey poll.
// Differs from Win32, which answers for any key at any time: a thread of its own keeps a table current from XInput2 raw events on the root
// window, which report every key whatever has the focus and grab nothing; a
// snapshot then reads memory instead of making a round trip to the server, and
// each change wakes the poll (x11_time.cpp), which therefore need not tick on a clock.
// Where XInput2 is missing, each snapshot queries the keymap instead.
#ifdef _WIN32
#error "x11_keys.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/wayland_input.h"
#include "platform/x11_internal.h"

namespace tavrel {

namespace {

constexpr int KeysymsPerCode = 3;
constexpr int VkLButton = 1, VkRButton = 2, VkMButton = 4;

struct KeysState {
    std::mutex mutex;  // guards everything below
    bool started = false;
    Display* display = nullptr;  // the table's own connection
    bool rawEvents = false;      // XInput2 keeps the table current
    std::array<std::array<KeyCode, KeysymsPerCode>, 256> keycodes{};  // by virtual-key code
    std::array<bool, 256> keyDown{};     // by X keycode
    std::array<bool, 8> buttonDown{};    // by X button number
    std::array<bool, 256> pressedSince{};  // by virtual-key code: pressed since its last snapshot
};
KeysState gKeys;
std::atomic<bool> gQueryKeymap{false};
std::atomic<void (*)()> gOnChange{nullptr};  // told after each batch of changes; any thread may read it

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

// The keycodes of every mapped virtual key under the current keyboard mapping. Lock held.
void ResolveKeys() {
    static const auto table = KeysymTable();
    for (std::size_t vk = 0; vk < table.size(); ++vk) {
        for (int i = 0; i < KeysymsPerCode; ++i) {
            gKeys.keycodes[vk][i] = table[vk][i] == NoSymbol ? 0 : XKeysymToKeycode(gKeys.display, table[vk][i]);
        }
    }
}

// The X button that a virtual key names, or 0.
unsigned ButtonOf(std::int32_t vk) {
    return vk == VkLButton ? 1 : vk == VkRButton ? 3 : vk == VkMButton ? 2 : 0;
}

// The whole keyboard and the buttons, asked of the server. Lock held.
void QueryState() {
    char keys[32] = {};
    XQueryKeymap(gKeys.display, keys);
    for (std::size_t kc = 0; kc < gKeys.keyDown.size(); ++kc) gKeys.keyDown[kc] = (keys[kc / 8] & (1 << (kc % 8))) != 0;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(gKeys.display, DefaultRootWindow(gKeys.display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    gKeys.buttonDown[1] = (mask & Button1Mask) != 0;
    gKeys.buttonDown[2] = (mask & Button2Mask) != 0;
    gKeys.buttonDown[3] = (mask & Button3Mask) != 0;
}

// A raw key or button went down or up. Lock held.
void Record(int evtype, int detail) {
    const bool press = evtype == XI_RawKeyPress || evtype == XI_RawButtonPress;
    if (evtype == XI_RawKeyPress || evtype == XI_RawKeyRelease) {
        if (detail < 0 || detail > 255) return;
        gKeys.keyDown[static_cast<std::size_t>(detail)] = press;
        if (!press) return;
        for (std::size_t vk = 1; vk < gKeys.keycodes.size(); ++vk) {
            for (const KeyCode kc : gKeys.keycodes[vk]) {
                if (kc != 0 && kc == detail) gKeys.pressedSince[vk] = true;
            }
        }
        return;
    }
    if (detail < 1 || detail > 3) return;  // wheel and extra buttons name no virtual key
    gKeys.buttonDown[static_cast<std::size_t>(detail)] = press;
    if (!press) return;
    for (const std::int32_t vk : {VkLButton, VkRButton, VkMButton}) {
        if (ButtonOf(vk) == static_cast<unsigned>(detail)) gKeys.pressedSince[static_cast<std::size_t>(vk)] = true;
    }
}

// The table's thread: blocks on its connection and applies each raw event.
// The poll is told once the events that arrived together are all applied: a
// press and release sent as one tap then read as a press since the last
// snapshot, as a tap between two ticks of a clocked poll does.
void FollowEvents(Display* display, int opcode) {
    for (;;) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            std::lock_guard lock(gKeys.mutex);
            ResolveKeys();
        } else if (XGenericEventCookie* cookie = &event.xcookie;
                   cookie->type == GenericEvent && cookie->extension == opcode && XGetEventData(display, cookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            {
                std::lock_guard lock(gKeys.mutex);
                Record(cookie->evtype, raw->detail);
            }
            XFreeEventData(display, cookie);
        } else {
            continue;
        }
        if (XPending(display) > 0) continue;
        KeysChanged();
    }
}

// Opens the table's connection and, where XInput2 is there, starts following
// raw events, seeded with one query of the whole state. Lock held.
void Start() {
    gKeys.started = true;
    XInitThreads();
    InstallXErrorHandlers();
    gKeys.display = XOpenDisplay(nullptr);
    if (gKeys.display == nullptr) return;
    ResolveKeys();
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (XQueryExtension(gKeys.display, "XInputExtension", &opcode, &event, &error) &&
        XIQueryVersion(gKeys.display, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(gKeys.display, DefaultRootWindow(gKeys.display), &mask, 1);
        // Selected before the seed: a change after it arrives as an event.
        XSync(gKeys.display, False);
        gKeys.rawEvents = true;
    }
    QueryState();
    if (gKeys.rawEvents) std::thread(FollowEvents, gKeys.display, opcode).detach();
}

}  // namespace

void UseKeymapQueries(bool on) { gQueryKeymap.store(on); }

bool WatchKeyChanges(void (*onChange)()) {
    std::lock_guard lock(gKeys.mutex);
    if (!gKeys.started) Start();
    gOnChange.store(onChange);
    return gKeys.rawEvents && !gQueryKeymap.load();
}

void KeysChanged() {
    if (void (*onChange)() = gOnChange.load()) onChange();
}

unsigned long KeysymOfKey(std::int32_t key) {
    static const auto table = KeysymTable();
    return key >= 1 && key <= 255 ? table[static_cast<std::size_t>(key)][0] : NoSymbol;
}

void ReadKeySnapshot(std::span<const std::int32_t> codes, KeySnapshot& snapshot) {
    std::lock_guard lock(gKeys.mutex);
    if (!gKeys.started) Start();
    const bool query = gKeys.display != nullptr && (!gKeys.rawEvents || gQueryKeymap.load());
    if (query) QueryState();
    for (const std::int32_t code : codes) {
        if (code < 1 || code > 255) continue;
        const auto vk = static_cast<std::size_t>(code);
        bool down = false;
        if (const unsigned button = ButtonOf(code); button != 0) {
            down = gKeys.buttonDown[button];
        } else {
            for (const KeyCode kc : gKeys.keycodes[vk]) down |= kc != 0 && gKeys.keyDown[kc];
        }
        // The low bit tells of a press since the last snapshot, as Windows does;
        // a keymap query cannot know it.
        const bool pressed = !query && gKeys.pressedSince[vk];
        gKeys.pressedSince[vk] = false;
        snapshot[vk] = static_cast<std::int16_t>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
    }
    // In a Wayland session the portal's global shortcuts count as held keys too (wayland_input.h).
    if (const PortalInput* portal = ActivePortal()) portal->markKeys(codes.data(), codes.size(), snapshot.data());
}

}  // namespace tavrel

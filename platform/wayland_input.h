// The Linux backend's second input source: in a Wayland session, the desktop
// portal module (tavrel-portal.so, wayland_*.cpp) serves the pointer and the
// hotkeys; everything else, and everything it cannot serve, stays with X11.
#pragma once

#ifdef _WIN32
#error "wayland_input.h belongs to the Linux build only"
#endif

#include <cstddef>
#include <cstdint>

namespace tavrel {

// What the portal module tells the backend; each at most once per start.
enum class PortalNews : std::int32_t {
    Ready,        // clicks and the cursor go through the portal from now on
    NoPortal,     // no portal, or one without RemoteDesktop and ScreenCast
    Refused,      // the user refused or cancelled the consent dialog
    Lost,         // the session ended or the portal went away
    NoShortcuts,  // no GlobalShortcuts portal: F7-F10 come from X11 alone
};

// The backend's side, handed to the module.
struct PortalHost {
    void (*tell)(PortalNews news);  // any thread
    void (*keysChanged)();          // a shortcut went down or up: the poll reads keys again; any thread
};

// The module's input functions. Each answers false while it cannot serve (not
// yet ready, refused, lost), and the backend then asks X11. Any thread.
struct PortalInput {
    // The cursor in the desktop's global logical coordinates.
    bool (*cursorPosition)(std::int32_t* x, std::int32_t* y);
    // Moves the pointer there and clicks: kind 0 left, 1 left twice, 2 right, 3 right twice.
    bool (*clickAt)(std::int32_t x, std::int32_t y, std::int32_t kind);
    // Marks as down (high bit) the codes among codes[0..count) whose global
    // shortcut is held or was pressed since the last call; leaves others alone.
    void (*markKeys)(const std::int32_t* codes, std::size_t count, std::int16_t* states);
};

// What the module exports, looked up by these names: its table, and the
// function that starts the portal session on a thread of its own and returns at once.
inline constexpr const char* PortalInputSymbol = "TavrelPortalInput";
using StartPortalFunction = void (*)(const PortalHost* host);
inline constexpr const char* StartPortalSymbol = "TavrelStartPortal";

// ---- The backend's side (wayland_loader.cpp) ---------------------------------

// Whether this is a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland).
bool IsWaylandSession();

// In a Wayland session, loads the module and starts its session on a thread of
// its own; elsewhere does nothing. UI thread, once the window exists.
void StartWaylandInput();

// The portal's functions once its session is ready, else null. Any thread.
const PortalInput* ActivePortal();

}  // namespace tavrel

// What the portal module's files share (wayland_portal.cpp, wayland_cursor.cpp,
// wayland_shortcuts.cpp): the one bus connection, portal requests and the
// screen-cast streams. Built into tavrel-portal.so only.
#pragma once

#ifdef _WIN32
#error "wayland_portal.h belongs to the Linux build only"
#endif

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wayland_input.h"

namespace tavrel {

inline constexpr const char* PortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* PortalObject = "/org/freedesktop/portal/desktop";

// One monitor's stream: its PipeWire node and its area in global logical coordinates.
struct PortalStream {
    std::uint32_t node = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// ---- wayland_portal.cpp ----------------------------------------------------

// The bus, and the lock every use of it holds: the portal's thread processes
// it while click threads call through it.
sd_bus* PortalBus();
std::mutex& BusLock();

// Reads an a{sv}: calls read(key, message) for each entry; read either reads
// the variant and answers true, or answers false and the variant is skipped.
// Negative on a malformed message.
int ReadOptions(sd_bus_message* message, const std::function<bool(const char* key, sd_bus_message*)>& read);

// Calls a portal method that answers through a Request object and waits for
// its Response, processing the bus meanwhile. arguments appends what comes
// before the options; options appends entries to the options (handle_token is
// added here). The response code: 0 granted, 1 cancelled, 2 refused otherwise,
// negative when the call failed or the bus broke; with 0, results gets the a{sv}.
// Portal thread, bus not locked.
int PortalRequest(const char* interface, const char* method,
                  const std::function<int(sd_bus_message*)>& arguments,
                  const std::function<int(sd_bus_message*)>& options,
                  const std::function<void(sd_bus_message*)>& results);

// The portal interface's "version" property, or 0 when the portal lacks the interface.
std::uint32_t PortalVersion(const char* interface);

// The host's news; Lost is told once, and only after Ready.
void TellNews(PortalNews news);
// Tells the host that a shortcut went down or up. Any thread.
void TellKeysChanged();

// ---- wayland_cursor.cpp ------------------------------------------------------

// Follows the streams on the PipeWire remote fd (taken over), for their cursor
// metadata. False when PipeWire cannot start. Portal thread.
bool StartCursorStreams(int fd, const std::vector<PortalStream>& streams);

// The last cursor position the streams reported, in global logical coordinates. Any thread.
bool LatestCursor(std::int32_t* x, std::int32_t* y);

// ---- wayland_shortcuts.cpp ---------------------------------------------------

// Binds F7-F10 through the GlobalShortcuts portal where it exists and follows
// their presses; tells NoShortcuts where it does not. Portal thread, after Ready.
void StartShortcuts();

// Marks the codes whose shortcut is down or was pressed since the last call. Any thread.
void MarkShortcutKeys(const std::int32_t* codes, std::size_t count, std::int16_t* states);

}  // namespace tavrel

// Portal module, hotkeys: F7-F10 bound through the GlobalShortcuts portal, their
// Activated and Deactivated signals kept as key state for the hotkey poll, where
// X11 follows XInput2 raw key events and Windows reads the asynchronous key state.
#ifdef _WIN32
#error "wayland_shortcuts.cpp belongs to the Linux build only"
#endif

#include <array>
#include <string>
#include <string_view>

#include "platform/wayland_portal.h"

namespace tavrel {

namespace {

constexpr const char* GlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

struct Shortcut {
    const char* id;
    std::int32_t code;        // the virtual-key code the hotkey poll reads
    const char* description;  // shown in the desktop's shortcut settings
    const char* trigger;
};
constexpr std::array<Shortcut, 4> Shortcuts = {{
    {"record-left-click", 118, "录制左键点击（光标处）", "F7"},
    {"record-right-click", 119, "录制右键点击（光标处）", "F8"},
    {"play-script", 120, "循环运行脚本", "F9"},
    {"stop-script", 121, "停止运行脚本", "F10"},
}};

struct ShortcutState {
    std::mutex mutex;  // guards the arrays: the portal thread writes, the UI thread's poll reads
    std::array<bool, Shortcuts.size()> down{};
    // Pressed since the last poll: a press and release both between two polls still shows as down once.
    std::array<bool, Shortcuts.size()> pressed{};
    std::string session;  // set before any signal is followed
};
ShortcutState gShortcuts;

int OnShortcut(sd_bus_message* message, void* activated, sd_bus_error*) {
    const char *session = nullptr, *id = nullptr;
    std::uint64_t timestamp = 0;
    if (sd_bus_message_read(message, "ost", &session, &id, &timestamp) < 0 || gShortcuts.session != session) return 0;
    for (std::size_t i = 0; i < Shortcuts.size(); ++i) {
        if (std::string_view(Shortcuts[i].id) != id) continue;
        std::lock_guard lock(gShortcuts.mutex);
        gShortcuts.down[i] = activated != nullptr;
        if (activated != nullptr) gShortcuts.pressed[i] = true;
    }
    TellKeysChanged();
    return 0;
}

// The shortcuts as the portal takes them: a(sa{sv}).
int AppendShortcuts(sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
    for (const Shortcut& s : Shortcuts) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa{sv}");
        if (r >= 0) r = sd_bus_message_append(m, "s", s.id);
        if (r >= 0) {
            r = sd_bus_message_append(m, "a{sv}", 2, "description", "s", s.description, "preferred_trigger", "s", s.trigger);
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// How many of ours a result's "shortcuts" (a(sa{sv})) lists.
int CountOurs(sd_bus_message* results) {
    int ours = 0;
    ReadOptions(results, [&](const char* key, sd_bus_message* v) {
        if (std::string_view(key) != "shortcuts" || sd_bus_message_enter_container(v, 'v', "a(sa{sv})") < 0) return false;
        if (sd_bus_message_enter_container(v, 'a', "(sa{sv})") >= 0) {
            while (sd_bus_message_enter_container(v, 'r', "sa{sv}") > 0) {
                const char* id = nullptr;
                if (sd_bus_message_read(v, "s", &id) >= 0) {
                    for (const Shortcut& s : Shortcuts) ours += std::string_view(s.id) == id ? 1 : 0;
                }
                sd_bus_message_skip(v, "a{sv}");
                sd_bus_message_exit_container(v);
            }
            sd_bus_message_exit_container(v);
        }
        sd_bus_message_exit_container(v);
        return true;
    });
    return ours;
}

}  // namespace

void StartShortcuts() {
    if (PortalVersion(GlobalShortcuts) == 0) {
        TellNews(PortalNews::NoShortcuts);
        return;
    }
    {
        std::lock_guard lock(BusLock());
        sd_bus_match_signal(PortalBus(), nullptr, nullptr, PortalObject, GlobalShortcuts, "Activated", OnShortcut,
                            reinterpret_cast<void*>(1));
        sd_bus_match_signal(PortalBus(), nullptr, nullptr, PortalObject, GlobalShortcuts, "Deactivated", OnShortcut, nullptr);
    }
    // Plasma 5.27 binds only the shortcuts given here (its BindShortcuts opens the settings instead).
    int bound = 0;
    std::string session;
    const int code = PortalRequest(
        GlobalShortcuts, "CreateSession", {},
        [](sd_bus_message* m) {
            int r = sd_bus_message_append(m, "{sv}", "session_handle_token", "s", "tavrel_keys");
            if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(m, "s", "shortcuts");
            if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
            if (r >= 0) r = AppendShortcuts(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
            return r;
        },
        [&](sd_bus_message* m) {
            ReadOptions(m, [&](const char* key, sd_bus_message* v) {
                const char* handle = nullptr;
                if (std::string_view(key) != "session_handle" || sd_bus_message_read(v, "v", "s", &handle) < 0) return false;
                session = handle;
                return true;
            });
        });
    if (code != 0 || session.empty()) {
        TellNews(PortalNews::NoShortcuts);
        return;
    }
    {
        std::lock_guard lock(BusLock());
        gShortcuts.session = session;
    }
    auto onSession = [&](sd_bus_message* m) { return sd_bus_message_append(m, "o", session.c_str()); };
    PortalRequest(GlobalShortcuts, "ListShortcuts", onSession, {}, [&](sd_bus_message* m) { bound = CountOurs(m); });
    if (bound > 0) return;
    // Desktops that bind on request (GNOME 48 and later) ask the user here, once.
    PortalRequest(
        GlobalShortcuts, "BindShortcuts",
        [&](sd_bus_message* m) {
            int r = onSession(m);
            if (r >= 0) r = AppendShortcuts(m);
            if (r >= 0) r = sd_bus_message_append(m, "s", "");
            return r;
        },
        {}, [&](sd_bus_message* m) { bound = CountOurs(m); });
    if (bound == 0) TellNews(PortalNews::NoShortcuts);
}

void MarkShortcutKeys(const std::int32_t* codes, std::size_t count, std::int16_t* states) {
    std::lock_guard lock(gShortcuts.mutex);
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t i = 0; i < Shortcuts.size(); ++i) {
            if (Shortcuts[i].code != codes[k]) continue;
            if (gShortcuts.down[i] || gShortcuts.pressed[i]) {
                states[codes[k]] = static_cast<std::int16_t>(static_cast<std::uint16_t>(states[codes[k]]) | 0x8000u);
            }
            gShortcuts.pressed[i] = false;
        }
    }
}

}  // namespace tavrel

// Portal module, session and clicks: one RemoteDesktop session with a pointer and
// ScreenCast sources (every monitor, cursor as metadata), kept for the program's life;
// a click is portal calls on the stream under the point, where X11 uses XTest.
#ifdef _WIN32
#error "wayland_portal.cpp belongs to the Linux build only"
#endif

#include "platform/wayland_portal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

namespace tavrel {

namespace {

constexpr const char* RemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* ScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t DevicePointer = 2;
constexpr std::uint32_t SourceMonitor = 1;
constexpr std::uint32_t CursorHidden = 1, CursorMetadata = 4;
constexpr std::int32_t ButtonLeft = 0x110, ButtonRight = 0x111;  // linux/input-event-codes.h

struct PortalState {
    std::mutex lock;  // guards bus
    sd_bus* bus = nullptr;
    int wake = -1;  // eventfd: a click thread read the bus, so the portal thread looks again
    const PortalHost* host = nullptr;
    unsigned tokens = 0;
    // Set before ready, then only read.
    std::string session;
    std::vector<PortalStream> streams;
    std::atomic<bool> ready{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> lostTold{false};
};
PortalState gPortal;

std::uint64_t MonotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

// Processes the bus until done() holds (true) or the bus breaks (false). Bus not locked.
bool PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        int fd = -1, events = 0;
        std::uint64_t timeout = UINT64_MAX;
        {
            std::lock_guard lock(gPortal.lock);
            for (;;) {
                if (done()) return true;
                const int r = sd_bus_process(gPortal.bus, nullptr);
                if (r < 0) return false;
                if (r == 0) break;
            }
            fd = sd_bus_get_fd(gPortal.bus);
            events = sd_bus_get_events(gPortal.bus);
            if (fd < 0 || events < 0) return false;
            sd_bus_get_timeout(gPortal.bus, &timeout);
        }
        int ms = -1;
        if (timeout != UINT64_MAX) {
            const std::uint64_t now = MonotonicMicroseconds();
            ms = timeout > now ? static_cast<int>(std::min<std::uint64_t>((timeout - now + 999) / 1000, 60000)) : 0;
        }
        pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {gPortal.wake, POLLIN, 0}};
        poll(fds, 2, ms);
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!read(gPortal.wake, &count, sizeof count);
        }
    }
}

// The session or the portal went away.
int OnSessionClosed(sd_bus_message*, void*, sd_bus_error*) {
    gPortal.lost.store(true);
    return 0;
}

int OnOwnerChanged(sd_bus_message* message, void*, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && std::string_view(name) == PortalService &&
        *after == '\0') {
        gPortal.lost.store(true);
    }
    return 0;
}

struct Answer {
    bool arrived = false;
    std::uint32_t code = 2;
    sd_bus_message* message = nullptr;  // read up to the results
};

int OnResponse(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* answer = static_cast<Answer*>(data);
    if (answer->arrived) return 0;
    answer->arrived = true;
    if (sd_bus_message_read(message, "u", &answer->code) < 0) answer->code = 2;
    answer->message = sd_bus_message_ref(message);
    return 0;
}

// The Request object path the portal will use for token: it is known before the call.
std::string RequestPath(const std::string& token) {
    const char* unique = nullptr;
    sd_bus_get_unique_name(gPortal.bus, &unique);
    std::string sender = unique != nullptr && *unique == ':' ? unique + 1 : "";
    std::replace(sender.begin(), sender.end(), '.', '_');
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Which stream's area holds the point; outside every area, the nearest, with the point clamped into it.
const PortalStream* StreamAt(std::int32_t& x, std::int32_t& y) {
    const PortalStream* best = nullptr;
    std::int64_t bestDistance = INT64_MAX;
    std::int32_t bestX = x, bestY = y;
    for (const PortalStream& s : gPortal.streams) {
        if (s.width <= 0 || s.height <= 0) continue;
        const std::int32_t cx = std::clamp(x, s.x, s.x + s.width - 1), cy = std::clamp(y, s.y, s.y + s.height - 1);
        const std::int64_t dx = std::int64_t{x} - cx, dy = std::int64_t{y} - cy;
        const std::int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            best = &s;
            bestDistance = distance;
            bestX = cx;
            bestY = cy;
        }
    }
    x = bestX;
    y = bestY;
    return best;
}

// Makes one pointer call of the session and waits for the portal's answer: the
// portal forwards calls it has not answered yet out of order (a button before the
// motion sent ahead of it). Lock held.
bool Notify(const char* method, const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(gPortal.bus, &call, PortalService, PortalObject, RemoteDesktop, method);
    if (r >= 0) r = sd_bus_message_append(call, "o", gPortal.session.c_str());
    if (r >= 0) r = sd_bus_message_append(call, "a{sv}", 0);
    if (r >= 0) r = append(call);
    if (r >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        r = sd_bus_call(gPortal.bus, call, 0, &error, nullptr);
        sd_bus_error_free(&error);
    }
    sd_bus_message_unref(call);
    return r >= 0;
}

bool PortalCursor(std::int32_t* x, std::int32_t* y) {
    return gPortal.ready.load() && !gPortal.lost.load() && LatestCursor(x, y);
}

bool PortalClick(std::int32_t x, std::int32_t y, std::int32_t kind) {
    if (!gPortal.ready.load() || gPortal.lost.load()) return false;
    const PortalStream* stream = StreamAt(x, y);
    if (stream == nullptr) return false;
    const std::int32_t button = (kind == 2 || kind == 3) ? ButtonRight : ButtonLeft;
    const int times = (kind == 1 || kind == 3) ? 2 : 1;
    const double sx = x - stream->x, sy = y - stream->y;
    const std::uint32_t node = stream->node;
    bool sent = false;
    {
        std::lock_guard lock(gPortal.lock);
        // One after the other with no pause; each answered, so the click has reached the desktop when the caller goes on.
        sent = Notify("NotifyPointerMotionAbsolute", [&](sd_bus_message* m) { return sd_bus_message_append(m, "udd", node, sx, sy); });
        for (int i = 0; sent && i < times; ++i) {
            sent = Notify("NotifyPointerButton", [&](sd_bus_message* m) { return sd_bus_message_append(m, "iu", button, 1u); }) &&
                   Notify("NotifyPointerButton", [&](sd_bus_message* m) { return sd_bus_message_append(m, "iu", button, 0u); });
        }
    }
    // The call may have read signals off the bus: let the portal thread handle them.
    const std::uint64_t one = 1;
    (void)!write(gPortal.wake, &one, sizeof one);
    if (!sent) {
        gPortal.lost.store(true);
        TellNews(PortalNews::Lost);
        return false;
    }
    return true;
}

bool AppendUint(sd_bus_message* m, const char* key, std::uint32_t value) {
    return sd_bus_message_append(m, "{sv}", key, "u", value) >= 0;
}

// The streams of a Start response: a(ua{sv}) with each one's position and size.
std::vector<PortalStream> ReadStreams(sd_bus_message* m) {
    std::vector<PortalStream> streams;
    if (sd_bus_message_enter_container(m, 'a', "(ua{sv})") < 0) return streams;
    while (sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
        PortalStream s;
        sd_bus_message_read(m, "u", &s.node);
        ReadOptions(m, [&](const char* key, sd_bus_message* v) {
            if (std::string_view(key) == "position") return sd_bus_message_read(v, "v", "(ii)", &s.x, &s.y) >= 0;
            if (std::string_view(key) == "size") return sd_bus_message_read(v, "v", "(ii)", &s.width, &s.height) >= 0;
            return false;
        });
        sd_bus_message_exit_container(m);
        streams.push_back(s);
    }
    sd_bus_message_exit_container(m);
    return streams;
}

// A property of the portal object, or fallback when it lacks it.
std::uint32_t PortalProperty(const char* interface, const char* name, std::uint32_t fallback) {
    std::lock_guard lock(gPortal.lock);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t value = fallback;
    if (sd_bus_get_property_trivial(gPortal.bus, PortalService, PortalObject, interface, name, &error, 'u', &value) < 0) {
        value = fallback;
    }
    sd_bus_error_free(&error);
    return value;
}

// Opens the session and its streams; the news for the user when it cannot.
PortalNews OpenSession() {
    if (PortalVersion(RemoteDesktop) == 0 || PortalVersion(ScreenCast) == 0) return PortalNews::NoPortal;
    if ((PortalProperty(RemoteDesktop, "AvailableDeviceTypes", 0) & DevicePointer) == 0) return PortalNews::NoPortal;
    const std::uint32_t cursorMode =
        (PortalProperty(ScreenCast, "AvailableCursorModes", 0) & CursorMetadata) != 0 ? CursorMetadata : CursorHidden;

    auto none = [](sd_bus_message*) { return 0; };
    auto session = [](sd_bus_message* m) { return sd_bus_message_append(m, "o", gPortal.session.c_str()); };
    // A refused step ends with its code; a broken call or bus means no usable portal.
    auto outcome = [](int code) { return code < 0 ? PortalNews::NoPortal : PortalNews::Refused; };

    int code = PortalRequest(
        RemoteDesktop, "CreateSession", none,
        [](sd_bus_message* m) { return sd_bus_message_append(m, "{sv}", "session_handle_token", "s", "tavrel"); },
        [](sd_bus_message* m) {
            ReadOptions(m, [](const char* key, sd_bus_message* v) {
                const char* handle = nullptr;
                if (std::string_view(key) != "session_handle" || sd_bus_message_read(v, "v", "s", &handle) < 0) return false;
                gPortal.session = handle;
                return true;
            });
        });
    if (code != 0 || gPortal.session.empty()) return outcome(code);
    {
        std::lock_guard lock(gPortal.lock);
        sd_bus_match_signal(gPortal.bus, nullptr, nullptr, gPortal.session.c_str(), "org.freedesktop.portal.Session",
                            "Closed", OnSessionClosed, nullptr);
        sd_bus_match_signal(gPortal.bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameOwnerChanged", OnOwnerChanged, nullptr);
    }
    code = PortalRequest(RemoteDesktop, "SelectDevices", session,
                         [](sd_bus_message* m) { return AppendUint(m, "types", DevicePointer) ? 0 : -1; }, {});
    if (code != 0) return outcome(code);
    code = PortalRequest(
        ScreenCast, "SelectSources", session,
        [&](sd_bus_message* m) {
            const bool ok = AppendUint(m, "types", SourceMonitor) &&
                            sd_bus_message_append(m, "{sv}", "multiple", "b", 1) >= 0 && AppendUint(m, "cursor_mode", cursorMode);
            return ok ? 0 : -1;
        },
        {});
    if (code != 0) return outcome(code);
    std::uint32_t devices = 0;
    code = PortalRequest(
        RemoteDesktop, "Start",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "os", gPortal.session.c_str(), ""); }, {},
        [&](sd_bus_message* m) {
            ReadOptions(m, [&](const char* key, sd_bus_message* v) {
                if (std::string_view(key) == "devices") return sd_bus_message_read(v, "v", "u", &devices) >= 0;
                if (std::string_view(key) != "streams" || sd_bus_message_enter_container(v, 'v', "a(ua{sv})") < 0) return false;
                gPortal.streams = ReadStreams(v);
                sd_bus_message_exit_container(v);
                return true;
            });
        });
    if (code != 0) return outcome(code);
    // Granted without the pointer (GNOME's switch left off) is refused for this program.
    if ((devices & DevicePointer) == 0 || gPortal.streams.empty()) return PortalNews::Refused;

    int fd = -1;
    {
        std::lock_guard lock(gPortal.lock);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int passed = -1;
        if (sd_bus_call_method(gPortal.bus, PortalService, PortalObject, ScreenCast, "OpenPipeWireRemote", &error, &reply,
                               "oa{sv}", gPortal.session.c_str(), 0) >= 0 &&
            sd_bus_message_read(reply, "h", &passed) >= 0) {
            fd = fcntl(passed, F_DUPFD_CLOEXEC, 3);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    // Without PipeWire the clicks still work; the cursor then comes from X11.
    if (fd < 0 || !StartCursorStreams(fd, gPortal.streams)) {
        std::fputs("Tavrel: PipeWire 不可用，光标位置取自 X11\n", stderr);
    }
    return PortalNews::Ready;
}

// The portal thread: the session, then the shortcuts, then it follows the bus for the program's life.
void RunPortal() {
    if (sd_bus_open_user(&gPortal.bus) < 0 || (gPortal.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        TellNews(PortalNews::NoPortal);
        return;
    }
    const PortalNews news = OpenSession();
    if (news != PortalNews::Ready || gPortal.lost.load()) {
        TellNews(news == PortalNews::Ready ? PortalNews::Refused : news);
        return;
    }
    gPortal.ready.store(true);
    TellNews(PortalNews::Ready);
    StartShortcuts();
    PumpUntil([] { return gPortal.lost.load(); });
    gPortal.lost.store(true);
    TellNews(PortalNews::Lost);
}

}  // namespace

sd_bus* PortalBus() { return gPortal.bus; }
std::mutex& BusLock() { return gPortal.lock; }

int ReadOptions(sd_bus_message* message, const std::function<bool(const char* key, sd_bus_message*)>& read) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0) return r;
        if (!read(key, message) && (r = sd_bus_message_skip(message, "v")) < 0) return r;
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

int PortalRequest(const char* interface, const char* method, const std::function<int(sd_bus_message*)>& arguments,
                  const std::function<int(sd_bus_message*)>& options, const std::function<void(sd_bus_message*)>& results) {
    const std::string token = "tavrel" + std::to_string(++gPortal.tokens);
    Answer answer;
    sd_bus_slot* slot = nullptr;
    int r = 0;
    {
        std::lock_guard lock(gPortal.lock);
        // Listening before the call: the answer may come at once.
        std::string path = RequestPath(token);
        r = sd_bus_match_signal(gPortal.bus, &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                OnResponse, &answer);
        sd_bus_message* call = nullptr;
        if (r >= 0) r = sd_bus_message_new_method_call(gPortal.bus, &call, PortalService, PortalObject, interface, method);
        if (r >= 0 && arguments) r = arguments(call);
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "handle_token", "s", token.c_str());
        if (r >= 0 && options) r = options(call);
        if (r >= 0) r = sd_bus_message_close_container(call);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0) r = sd_bus_call(gPortal.bus, call, 0, &error, &reply);
        const char* handle = nullptr;
        // Portals older than the token scheme answer with another path: listen there instead.
        if (r >= 0 && sd_bus_message_read(reply, "o", &handle) >= 0 && path != handle) {
            sd_bus_slot_unref(slot);
            slot = nullptr;
            path = handle;
            r = sd_bus_match_signal(gPortal.bus, &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                    OnResponse, &answer);
        }
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_error_free(&error);
    }
    if (r >= 0 && !PumpUntil([&] { return answer.arrived || gPortal.lost.load(); })) r = -1;
    std::lock_guard lock(gPortal.lock);
    sd_bus_slot_unref(slot);
    if (r >= 0 && !answer.arrived) r = -1;
    if (r >= 0) {
        r = static_cast<int>(answer.code);
        if (r == 0 && results) results(answer.message);
    }
    sd_bus_message_unref(answer.message);
    return r;
}

std::uint32_t PortalVersion(const char* interface) { return PortalProperty(interface, "version", 0); }

void TellNews(PortalNews news) {
    if (news == PortalNews::Lost && (!gPortal.ready.exchange(false) || gPortal.lostTold.exchange(true))) return;
    if (gPortal.host != nullptr) gPortal.host->tell(news);
}

void TellKeysChanged() {
    if (gPortal.host != nullptr) gPortal.host->keysChanged();
}

}  // namespace tavrel

extern "C" {

__attribute__((visibility("default"))) extern const tavrel::PortalInput TavrelPortalInput;
const tavrel::PortalInput TavrelPortalInput = {tavrel::PortalCursor, tavrel::PortalClick, tavrel::MarkShortcutKeys};

__attribute__((visibility("default"))) void TavrelStartPortal(const tavrel::PortalHost* host) {
    tavrel::gPortal.host = host;
    try {
        std::thread(tavrel::RunPortal).detach();
    } catch (const std::system_error&) {
        host->tell(tavrel::PortalNews::NoPortal);
    }
}

}

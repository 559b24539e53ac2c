// The baseline of the Wayland benchmarks: a minimal desktop-portal client with
// nothing else in it. It opens its own RemoteDesktop session (a pointer, every
// monitor) and prints "ready" once the session is up; then, given a start time
// on stdin (CLOCK_MONOTONIC nanoseconds), it clicks at x,y at fixed one-second
// deadlines from it with the calls the program's portal clicks make, each
// waiting for its answer. usage: tavrel_portal_loop X Y CLICKS
#ifdef _WIN32
#error "portal_click_loop.cpp belongs to the Linux build only"
#endif

#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Portal = "org.freedesktop.portal.Desktop";
constexpr const char* Object = "/org/freedesktop/portal/desktop";
constexpr const char* Remote = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* Cast = "org.freedesktop.portal.ScreenCast";

struct Stream {
    std::uint32_t node = 0;
    std::int32_t x = 0, y = 0, w = 0, h = 0;
};

sd_bus* gBus = nullptr;
std::string gSession;
std::vector<Stream> gStreams;

void SleepUntil(std::int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
    *static_cast<sd_bus_message**>(data) = sd_bus_message_ref(m);
    return 0;
}

using Append = int (*)(sd_bus_message*);

// A portal call answered through a Request: the Response, read up to its results, or null.
// arguments appends what comes before the options, options the entries after handle_token.
sd_bus_message* Request(const char* interface, const char* method, const char* token, Append arguments, Append options) {
    const char* unique = nullptr;
    sd_bus_get_unique_name(gBus, &unique);
    std::string sender = unique + 1;
    for (char& c : sender) c = c == '.' ? '_' : c;
    const std::string path = std::string(Object) + "/request/" + sender + "/" + token;
    sd_bus_message* response = nullptr;
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal(gBus, &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response", OnResponse,
                        &response);
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(gBus, &call, Portal, Object, interface, method);
    if (r >= 0) r = arguments(call);
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "handle_token", "s", token);
    if (r >= 0) r = options(call);
    if (r >= 0) r = sd_bus_message_close_container(call);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(gBus, call, 0, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    while (r >= 0 && response == nullptr) {
        if (sd_bus_process(gBus, nullptr) > 0) continue;
        if (sd_bus_wait(gBus, 30000000) <= 0) break;
    }
    sd_bus_slot_unref(slot);
    std::uint32_t code = 2;
    if (response != nullptr && (sd_bus_message_read(response, "u", &code) < 0 || code != 0)) {
        sd_bus_message_unref(response);
        response = nullptr;
    }
    return response;
}

int NoArguments(sd_bus_message*) { return 0; }
int SessionArgument(sd_bus_message* m) { return sd_bus_message_append(m, "o", gSession.c_str()); }
int StartArguments(sd_bus_message* m) { return sd_bus_message_append(m, "os", gSession.c_str(), ""); }
int NoOptions(sd_bus_message*) { return 0; }
int SessionToken(sd_bus_message* m) { return sd_bus_message_append(m, "{sv}", "session_handle_token", "s", "loop"); }
int PointerDevice(sd_bus_message* m) { return sd_bus_message_append(m, "{sv}", "types", "u", 2u); }
int MonitorSources(sd_bus_message* m) {
    return sd_bus_message_append(m, "{sv}{sv}", "types", "u", 1u, "multiple", "b", 1);
}

// Walks an a{sv} and hands each entry to read, which reads or skips the variant.
template <typename Read>
void ReadOptions(sd_bus_message* m, Read read) {
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        if (!read(std::string_view(key), m)) sd_bus_message_skip(m, "v");
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

bool OpenSession() {
    sd_bus_message* r = Request(Remote, "CreateSession", "loop1", NoArguments, SessionToken);
    if (r == nullptr) return false;
    ReadOptions(r, [](std::string_view key, sd_bus_message* v) {
        const char* handle = nullptr;
        if (key != "session_handle" || sd_bus_message_read(v, "v", "s", &handle) < 0) return false;
        gSession = handle;
        return true;
    });
    sd_bus_message_unref(r);
    if (gSession.empty()) return false;
    if ((r = Request(Remote, "SelectDevices", "loop2", SessionArgument, PointerDevice)) == nullptr) return false;
    sd_bus_message_unref(r);
    if ((r = Request(Cast, "SelectSources", "loop3", SessionArgument, MonitorSources)) == nullptr) return false;
    sd_bus_message_unref(r);
    if ((r = Request(Remote, "Start", "loop4", StartArguments, NoOptions)) == nullptr) return false;
    ReadOptions(r, [](std::string_view key, sd_bus_message* v) {
        if (key != "streams" || sd_bus_message_enter_container(v, 'v', "a(ua{sv})") < 0) return false;
        sd_bus_message_enter_container(v, 'a', "(ua{sv})");
        while (sd_bus_message_enter_container(v, 'r', "ua{sv}") > 0) {
            Stream s;
            sd_bus_message_read(v, "u", &s.node);
            ReadOptions(v, [&s](std::string_view k, sd_bus_message* p) {
                if (k == "position") return sd_bus_message_read(p, "v", "(ii)", &s.x, &s.y) >= 0;
                if (k == "size") return sd_bus_message_read(p, "v", "(ii)", &s.w, &s.h) >= 0;
                return false;
            });
            sd_bus_message_exit_container(v);
            gStreams.push_back(s);
        }
        sd_bus_message_exit_container(v);
        sd_bus_message_exit_container(v);
        return true;
    });
    sd_bus_message_unref(r);
    return !gStreams.empty();
}

// One pointer call of the session, waiting for its answer as the program does.
bool Notify(const char* method, Append append) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(gBus, &call, Portal, Object, Remote, method);
    if (r >= 0) r = sd_bus_message_append(call, "oa{sv}", gSession.c_str(), 0);
    if (r >= 0) r = append(call);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(gBus, call, 0, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    return r >= 0;
}

const Stream* gOn = nullptr;
double gX = 0, gY = 0;  // the point on its stream
int Motion(sd_bus_message* m) { return sd_bus_message_append(m, "udd", gOn->node, gX, gY); }
int Press(sd_bus_message* m) { return sd_bus_message_append(m, "iu", 0x110, 1u); }
int Release(sd_bus_message* m) { return sd_bus_message_append(m, "iu", 0x110, 0u); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), clicks = std::atoi(argv[3]);
    if (sd_bus_open_user(&gBus) < 0 || !OpenSession()) {
        std::puts("failed");
        return 1;
    }
    for (const Stream& s : gStreams) {
        if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) gOn = &s;
    }
    if (gOn == nullptr) return 1;
    gX = x - gOn->x;
    gY = y - gOn->y;
    std::puts("ready");
    std::fflush(stdout);
    long long start = 0;
    if (std::scanf("%lld", &start) != 1) return 1;
    for (int k = 0; k < clicks; ++k) {
        SleepUntil(start + k * 1000000000LL);
        if (!Notify("NotifyPointerMotionAbsolute", Motion) || !Notify("NotifyPointerButton", Press) ||
            !Notify("NotifyPointerButton", Release)) {
            return 1;
        }
    }
    std::puts("done");
    sd_bus_unref(gBus);
    return 0;
}

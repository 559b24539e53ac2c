// The contract driver for the X11 backend: an FLTK window on the test's X
// display, keys and a click target through the test's own X connection, and
// the notice window found among FLTK's windows.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/x11_internal.h"
#include "tests/contract/driver.h"
#include "tests/x11/x11_test_support.h"

namespace tavrel {
namespace contract {

namespace {

struct DriverState {
    Display* display = nullptr;  // the driver's own connection: keys, the cursor probe
    x11test::Target target;
    bool writesBroken = false;
    rlimit sizeLimit{};
};
DriverState gDriver;

Display* Connection() {
    if (gDriver.display == nullptr) {
        XInitThreads();
        gDriver.display = XOpenDisplay(nullptr);
    }
    return gDriver.display;
}

}  // namespace

ScreenPoint ClientOrigin() {
    const Fl_Window* window = Fl::first_window();
    return window != nullptr ? ScreenPoint{window->x(), window->y()} : ScreenPoint{};
}

void PumpFor(int ms) { x11test::RunLoopFor(ms); }

void SetKeyDown(std::int32_t code, bool down) {
    if (Display* display = Connection()) x11test::Key(display, KeysymOfKey(code), down);
}

bool OpenClickTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    gDriver.target = x11test::OpenTarget(x, y, width, height);
    return gDriver.target.display != nullptr;
}

std::vector<ButtonEvent> TargetEvents(std::size_t count, int ms) {
    const auto buttons = [](const std::vector<x11test::Seen>& seen) {
        std::vector<ButtonEvent> events;
        for (const x11test::Seen& s : seen) {
            if (s.event.type != ButtonPress && s.event.type != ButtonRelease) continue;
            const XButtonEvent& b = s.event.xbutton;
            events.push_back({{b.x_root, b.y_root}, static_cast<int>(b.button), s.event.type == ButtonPress});
        }
        return events;
    };
    return buttons(x11test::LoopAndCollect(gDriver.target, ms, [&](const auto& seen) { return buttons(seen).size() >= count; }));
}

void CloseClickTarget() { x11test::CloseTarget(gDriver.target); }

// The cursor the server shows: the window's own, with the pointer on an empty
// spot of it (near its bottom left corner, below the controls).
std::uint64_t ShownCursor() {
    Display* display = Connection();
    Fl_Window* window = Fl::first_window();
    if (display == nullptr || window == nullptr) return 0;
    // The window's requests first: the server takes each connection's in its own order.
    XSync(fl_display, False);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, window->x() + 8, window->y() + window->h() - 8);
    XSync(display, False);
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    const std::uint64_t serial = image != nullptr ? image->cursor_serial : 0;
    if (image != nullptr) XFree(image);
    return serial;
}

// The notice window is titled "Tavrel": its text, then its OK button.
std::optional<std::string> TakeNotice(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        Fl::wait(0.005);
        for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
            if (window->label() == nullptr || std::string_view(window->label()) != "Tavrel" || window->children() < 2) continue;
            const char* label = window->child(0)->label();
            std::string text = Utf8ToGbk(label != nullptr ? label : "");
            window->child(1)->do_callback();
            PumpFor(50);
            return text;
        }
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

void PostToUiThread(void (*work)(), int afterMs) {
    std::thread([work, afterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        Fl::awake([](void* routine) { reinterpret_cast<void (*)()>(routine)(); }, reinterpret_cast<void*>(work));
    }).detach();
}

std::string TempFolder() {
    char name[] = "/tmp/tavrel_contract_XXXXXX";
    return mkdtemp(name) != nullptr ? std::string(name) : std::string();
}

// A file-size limit of zero fails every write, for root too; the signal it raises is ignored.
void BreakWrites(const std::string&) {
    signal(SIGXFSZ, SIG_IGN);
    if (gDriver.writesBroken || getrlimit(RLIMIT_FSIZE, &gDriver.sizeLimit) != 0) return;
    gDriver.writesBroken = true;
    rlimit none = gDriver.sizeLimit;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
}

void RestoreWrites() {
    if (gDriver.writesBroken) setrlimit(RLIMIT_FSIZE, &gDriver.sizeLimit);
    gDriver.writesBroken = false;
}

void SetWriteProtected(const std::string& path, bool on) { chmod(path.c_str(), on ? 0444 : 0644); }

void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }

void MakeFileOfAge(const std::string& path, int daysAgo) {
    close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(daysAgo) * 24 * 3600;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

}  // namespace contract
}  // namespace tavrel

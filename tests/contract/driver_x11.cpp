// The contract driver for the X11 backend: an FLTK window on the test's X
// display, keys and a click target through the test's own X connection.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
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

#include "tests/contract/driver.h"

namespace tavrel {
namespace contract {

namespace {


struct DriverState {
    bool opened = false, made = false;
    Display* display = nullptr;  // the driver's own connection: keys, target
    Window target = 0;
    std::vector<Press> presses;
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

KeySym KeysymOf(std::int32_t code) {
    if (code >= 0x70 && code <= 0x7B) return XK_F1 + static_cast<KeySym>(code - 0x70);
    if (code >= 'A' && code <= 'Z') return XK_a + static_cast<KeySym>(code - 'A');
    switch (code) {
        case 0x10: return XK_Shift_L;
        case 0x11: return XK_Control_L;
        case 0x12: return XK_Alt_L;
        default: return NoSymbol;
    }
}

// Reads the target's pending events into the press list.
void DrainTarget() {
    while (gDriver.target != 0 && XPending(gDriver.display) > 0) {
        XEvent event{};
        XNextEvent(gDriver.display, &event);
        if (event.type == ButtonPress) {
            gDriver.presses.push_back({{event.xbutton.x_root, event.xbutton.y_root}, static_cast<int>(event.xbutton.button)});
        }
    }
}

// The main window's client area on the screen.
ScreenPoint ClientOrigin() {
    const Fl_Window* window = Fl::first_window();
    return window != nullptr ? ScreenPoint{window->x(), window->y()} : ScreenPoint{};
}

}  // namespace

bool OpenWindow() {
    if (!gDriver.opened) {
        gDriver.opened = true;
        gDriver.made = CreateMainWindow(ContractWindow);
        if (gDriver.made) PumpFor(100);
    }
    return gDriver.made;
}

void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do Fl::wait(0.005);
    while (std::chrono::steady_clock::now() < end);
}

void SetKeyDown(std::int32_t code, bool down) {
    Display* display = Connection();
    if (display == nullptr) return;
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, KeysymOf(code)), down ? True : False, CurrentTime);
    XSync(display, False);
}

void TypeIntoScriptBox(std::string_view letters) {
    const ControlSpec& box = ContractControls[ScriptBoxControl];
    const ScreenPoint origin = ClientOrigin();
    ClickAt(origin.x + box.x + box.width / 2, origin.y + box.y + box.height / 2, ClickLeft);
    PumpFor(100);
    for (const char letter : letters) {
        const std::int32_t key = letter - 'a' + 'A';
        SetKeyDown(key, true);
        PumpFor(30);
        SetKeyDown(key, false);
        PumpFor(30);
    }
}

bool OpenClickTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    Display* display = Connection();
    if (display == nullptr) return false;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed exactly, whatever window manager runs
    attributes.event_mask = ButtonPressMask | StructureNotifyMask;
    gDriver.target = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent, InputOnly, CopyFromParent,
                                   CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, gDriver.target);
    XEvent event{};
    do XWindowEvent(display, gDriver.target, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    gDriver.presses.clear();
    return true;
}

std::vector<Press> TargetPresses(std::size_t count, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        DrainTarget();
        if (gDriver.presses.size() >= count || std::chrono::steady_clock::now() >= end) {
            return std::exchange(gDriver.presses, {});
        }
        pollfd fd{ConnectionNumber(gDriver.display), POLLIN, 0};
        poll(&fd, 1, 5);
    }
}

void CloseClickTarget() {
    if (gDriver.target == 0) return;
    XDestroyWindow(gDriver.display, gDriver.target);
    XSync(gDriver.display, False);
    gDriver.target = 0;
}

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

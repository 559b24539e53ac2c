// Linux X11 backend, failures: X errors (another client's vanished window must
// not end the program; a lost connection ends it once) and failure reports.
// Differs from Win32: reports are lines on standard error, not message boxes.
#ifdef _WIN32
#error "x11_errors.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <new>
#include <string>
#include <mutex>

#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

// Which (error, request) pairs were reported already, so a storm prints one line each.
std::array<std::atomic<bool>, 256 * 256> gErrorSeen{};
std::atomic<bool> gConnectionLost{false};

// Errors are the answer to one request, often about a window another client
// destroyed meanwhile: report each kind once and carry on.
int OnXError(Display* display, XErrorEvent* event) {
    const std::size_t kind = static_cast<std::size_t>(event->error_code) * 256 + event->request_code;
    if (gErrorSeen[kind].exchange(true)) return 0;
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    const std::string request = std::to_string(event->request_code) + "." + std::to_string(event->minor_code);
    ReportFailure(FillText(MsgXErrorIgnored, {Utf8ToGbk(text), request}));
    return 0;
}

// The connection is gone: every thread that uses it arrives here. The first
// says so and ends the process; the others wait for that end, since returning
// would make Xlib call exit() beside it.
int OnXConnectionLost(Display*) {
    if (!gConnectionLost.exchange(true)) {
        ReportFailure(MsgXConnectionLost);
        _exit(1);
    }
    for (;;) pause();
}

}  // namespace

void ReportFailure(std::string_view text) {
    try {
        const std::string line = "Tavrel: " + GbkToUtf8(text) + "\n";
        (void)!write(STDERR_FILENO, line.data(), line.size());
    } catch (const std::bad_alloc&) {
        // Out of memory, as when no thread can start: the words as they are.
        (void)!write(STDERR_FILENO, "Tavrel: ", 8);
        (void)!write(STDERR_FILENO, text.data(), text.size());
        (void)!write(STDERR_FILENO, "\n", 1);
    }
}

void InstallXErrorHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXConnectionLost);
    });
}

}  // namespace tavrel

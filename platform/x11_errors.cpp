// Linux X11 backend, X errors: another client's vanished window must not end
// the program, and a lost connection ends it once.
#ifdef _WIN32
#error "x11_errors.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/x11_text.h"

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
    std::fprintf(stderr, "Tavrel: X 错误已忽略：%s（请求 %d.%d）\n", text, event->request_code, event->minor_code);
    return 0;
}

// The connection is gone: every thread that uses it arrives here. The first
// says so and ends the process; the others wait for that end, since returning
// would make Xlib call exit() beside it.
int OnXConnectionLost(Display*) {
    if (!gConnectionLost.exchange(true)) {
        static const char message[] = "Tavrel: 与 X 显示的连接已断开，程序结束\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(1);
    }
    for (;;) pause();
}

}  // namespace

void InstallXErrorHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXConnectionLost);
    });
}

}  // namespace tavrel

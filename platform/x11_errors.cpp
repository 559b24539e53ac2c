// Linux X11 backend, failures: X errors (another client's vanished window must
// not end the program; a lost connection ends it once) and failure reports.
// Differs from Win32: reports are lines on standard error, not message boxes,
// in the encoding of the user's locale.
#ifdef _WIN32
#error "x11_errors.cpp belongs to the X11 build only"
#endif

#include <X11/Xlib.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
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

// UTF-8 text in the encoding of the user's locale (LC_CTYPE from the
// environment), for the terminal; a character that encoding lacks becomes "?".
// Left as UTF-8 where the locale names no encoding of its own (C, POSIX).
std::string InLocaleEncoding(const std::string& utf8) {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return utf8;
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return utf8;
    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[256];
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Past the character the encoding lacks, and its continuation bytes.
            out += '?';
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

void ReportFailure(std::string_view text) {
    try {
        const std::string line = InLocaleEncoding("Tavrel: " + MessageToUtf8(text) + "\n");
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

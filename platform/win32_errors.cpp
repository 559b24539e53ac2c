// Win32 backend, failures: what the program tells the user when the system
// fails it outside any command. Differs from X11: a window program has no
// console, so a message box says it where X11 writes to standard error.
#ifndef _WIN32
#error "win32_errors.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <cstdlib>

#include "platform/win32_internal.h"

namespace tavrel {

void ReportFailure(std::string_view text) {
    const std::wstring wide = WideFromGbk(text);
    MessageBoxW(nullptr, wide.c_str(), L"Tavrel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tavrel

// A window program has no console for libstdc++'s verbose terminate handler to
// print to; this one stands in for it, which keeps that handler and the name
// demangler it needs (about 48 KB) out of the static executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

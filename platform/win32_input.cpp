// Win32 backend, input: the cursor, clicks through SendInput, and whether the
// system let a click through.
// Differs from X11: the system clamps positions to the virtual screen itself
// (monitors left of or above the primary have negative coordinates), clicks go
// to whatever window is under the point, and Windows drops input sent into a
// window of a process above Tavrel's integrity level (one run as administrator)
// without a word: ClickAt finds that out and says so.
#ifndef _WIN32
#error "win32_input.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <atomic>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/win32_internal.h"

namespace tavrel {

namespace {

// Stand-ins for the system's calls, set by tests; null: the system's own.
struct InputState {
    std::atomic<SendInputFunction> sendInput{nullptr};
    std::atomic<IntegrityFunction> integrity{nullptr};
};
InputState gInput;

// The integrity level in a process's token; 0 when it cannot be read.
DWORD TokenIntegrity(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return 0;
    // A mandatory label: the label record and a SID of one sub-authority.
    alignas(TOKEN_MANDATORY_LABEL) unsigned char label[64];
    DWORD size = 0;
    DWORD level = 0;
    if (GetTokenInformation(token, TokenIntegrityLevel, label, sizeof label, &size)) {
        const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label)->Label.Sid;
        const UCHAR count = *GetSidSubAuthorityCount(sid);
        if (count > 0) level = *GetSidSubAuthority(sid, count - 1u);
    }
    CloseHandle(token);
    return level;
}

// Whether the window under p belongs to a process above ours: the system drops
// input sent into it. Unknown levels count as not above, so no false alarm.
bool TargetAboveUs(POINT p) {
    HWND window = WindowFromPoint(p);
    if (window == nullptr) return false;
    const IntegrityFunction standIn = gInput.integrity.load();
    const IntegrityFunction integrity = standIn != nullptr ? standIn : WindowIntegrity;
    const DWORD ours = integrity(nullptr);
    return ours != 0 && integrity(window) > ours;
}

}  // namespace

DWORD WindowIntegrity(HWND window) {
    if (window == nullptr) return TokenIntegrity(GetCurrentProcess());
    DWORD processId = 0;
    if (GetWindowThreadProcessId(window, &processId) == 0) return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return 0;
    const DWORD level = TokenIntegrity(process);
    CloseHandle(process);
    return level;
}

void UseClickStandIns(SendInputFunction sendInput, IntegrityFunction integrity) {
    gInput.sendInput.store(sendInput);
    gInput.integrity.store(integrity);
}

// ---- Pointer --------------------------------------------------------------

ScreenPoint CursorPosition() {
    POINT p{};
    if (!GetCursorPos(&p)) return {};
    return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

bool ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    // The cursor is put by the pixel, exactly where recording read it on any
    // monitor; an absolute SendInput move would be normalised to 0..65535 over
    // the virtual screen and rounded back by the system, which misses pixels.
    const bool moved = SetCursorPos(x, y) != FALSE;
    const bool right = kind == ClickRight || kind == ClickRightTwice;
    const UINT pairs = (kind == ClickLeftTwice || kind == ClickRightTwice) ? 2 : 1;
    INPUT inputs[4]{};
    UINT count = 0;
    for (UINT i = 0; i < pairs; ++i) {
        for (const DWORD flag : {right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN,
                                 right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP}) {
            inputs[count].type = INPUT_MOUSE;
            inputs[count].mi.dwFlags = flag;
            ++count;
        }
    }
    // Where the buttons go: the system may have clamped the position.
    POINT at{x, y};
    GetCursorPos(&at);
    const bool above = TargetAboveUs(at);
    const SendInputFunction standIn = gInput.sendInput.load();
    // One call for every button event: no other input comes between down and up.
    const UINT inserted = (standIn != nullptr ? standIn : SendInput)(count, inputs, sizeof(INPUT));
    return moved && inserted == count && !above;
}

}  // namespace tavrel

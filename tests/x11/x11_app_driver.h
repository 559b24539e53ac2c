// Driving the real tavrel program from outside: files, the clipboard's form of
// a script, finding its windows by name, and a fixture that launches it.
// Include after GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#pragma once

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/window_layout.h"
#include "platform/x11_internal.h"
#include "x11_test_support.h"

extern char** environ;

namespace x11test {

using tavrel::GbkToUtf8;
using tavrel::MakerAddress;

// Output of a shell command.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Ends a started program: asks with SIGTERM, and kills it if it has not gone within ten seconds.
inline void EndProgram(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        SleepMs(20);
    }
}

inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Script text (GBK, "\r\n") as the clipboard carries it (UTF-8, "\n").
inline std::string AsClipboard(std::string_view gbk) {
    std::string utf8 = GbkToUtf8(gbk), out;
    for (char c : utf8) {
        if (c != '\r') out += c;
    }
    return out;
}

inline std::string WindowName(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(d, w, &plain) && plain != nullptr) {
            name = plain;
            XFree(plain);
        }
    }
    return name;
}

// Errors of requests about windows that may close meanwhile (a dialog going away
// while the list is read) mean "no such window", not the end of the test process.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }
struct IgnoreXErrors {
    Display* d;
    XErrorHandler old;
    explicit IgnoreXErrors(Display* display) : d(display), old(XSetErrorHandler(IgnoreXError)) {}
    ~IgnoreXErrors() {
        XSync(d, False);
        XSetErrorHandler(old);
    }
};

// The first viewable top-level window whose name is exactly name, or 0.
inline Window FindWindow(Display* d, const std::string& name) {
    IgnoreXErrors ignore(d);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
            WindowName(d, children[i]) == name) {
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

inline Window WaitForWindow(Display* d, const std::string& name, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Window w = FindWindow(d, name)) return w;
        if (Clock::now() > end) return 0;
        SleepMs(20);
    }
}

inline bool WaitGone(Display* d, const std::string& name, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (FindWindow(d, name) != 0) {
        if (Clock::now() > end) return false;
        SleepMs(20);
    }
    return true;
}

struct Rect {
    int x, y, width, height;
};

inline Rect RootRect(Display* d, Window w) {
    IgnoreXErrors ignore(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

inline const std::string MainName = "Tavrel - " + std::string(MakerAddress);
inline const std::string MessageName = "Tavrel";
inline const std::string SaveName = "\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA";  // 另存为
inline const std::string OpenName = "\xE6\x89\x93\xE5\xBC\x80";              // 打开

// A left click at root x, y through XTest, then settleMs for the program to take it.
inline void ClickRoot(Display* d, int x, int y, int settleMs = 60) {
    MovePointer(d, x, y);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    SleepMs(settleMs);
}

// A key held for ms, with modifiers held around it.
inline void HoldKey(Display* d, KeySym key, int ms = 50, const std::vector<KeySym>& modifiers = {}) {
    for (KeySym m : modifiers) Key(d, m, true);
    Key(d, key, true);
    SleepMs(ms);
    Key(d, key, false);
    for (KeySym m : modifiers) Key(d, m, false);
    SleepMs(30);
}

inline std::string ClipboardText() { return Output("timeout 5 xclip -selection clipboard -o 2>/dev/null"); }

// Reads until read() gives expected, up to 30 s unless told (a loaded machine or a
// big script can hold the window up for seconds); the last text read.
inline std::string WaitText(const std::string& expected, const std::function<std::string()>& read,
                            int seconds = 30, int stepMs = 150) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::string text;
    while ((text = read()) != expected && Clock::now() < end) SleepMs(stepMs);
    return text;
}

// Puts text on the clipboard, served by xclip until someone else copies, and
// waits until it is there; false when it never came.
inline bool OfferText(const std::string& text) {
    std::system(("printf '%s' '" + text + "' | timeout 60 xclip -selection clipboard -quiet >/dev/null 2>&1 &").c_str());
    return WaitText(text, ClipboardText, 10, 20) == text;
}

// The whole text of the focused text box, copied with Ctrl+A, Ctrl+C, as the
// clipboard gives it. A fresh sentinel goes on the clipboard first, so a copy
// that comes late is waited for and never read as the previous one; an empty
// box copies nothing and reads as "".
inline std::string CopyAll(Display* d) {
    static int copies = 0;
    const std::string sentinel = "tavrel-test-sentinel-" + std::to_string(getpid()) + "-" + std::to_string(++copies);
    OfferText(sentinel);
    HoldKey(d, XK_a, 10, {XK_Control_L});
    HoldKey(d, XK_c, 10, {XK_Control_L});
    const auto end = Clock::now() + std::chrono::seconds(3);
    std::string text;
    while ((text = ClipboardText()) == sentinel && Clock::now() < end) SleepMs(20);
    return text == sentinel ? std::string() : text;
}


// The real tavrel program, launched once per suite and driven as a user drives
// it: XTest keys and clicks, the FLTK file chooser, the clipboard to read the
// script box back. Files go to a private folder.
class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The server resets when its last client leaves (the previous suite's):
        // it refuses connections for a moment then.
        for (int i = 0; i < 100 && (d = XOpenDisplay(nullptr)) == nullptr; ++i) SleepMs(20);
        if (d == nullptr) return;
        const char* argv[] = {TAVREL_BINARY, nullptr};
        const auto start = Clock::now();
        if (posix_spawn(&pid, TAVREL_BINARY, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
        main = WaitForWindow(d, MainName, 30000);  // a loaded machine starts it slowly
        if (main != 0) {
            std::printf("tavrel window mapped %lld ms after launch\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
            SleepMs(300);  // let it draw and start its poll
        }
        char name[] = "/tmp/tavrel_app_XXXXXX";
        if (mkdtemp(name) != nullptr) folder = name;
    }
    static void TearDownTestSuite() {
        EndProgram(pid);
        if (!folder.empty()) {
            std::system(("chattr -i '" + folder.string() + "'/* 2>/dev/null").c_str());
            std::filesystem::remove_all(folder);
        }
        if (d != nullptr) XCloseDisplay(d);
        d = nullptr;
        main = 0;
        pid = 0;
        folder.clear();
    }
    void SetUp() override {
        ASSERT_NE(d, nullptr) << "no X display";
        ASSERT_NE(main, 0u) << "no tavrel window";
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "tavrel is gone";
    }

    // The root-coordinate centre of a control of the main window.
    static std::pair<int, int> Centre(std::int32_t control) {
        const Rect w = RootRect(d, main);
        const tavrel::ControlSpec& c = tavrel::MainWindow().controls[static_cast<std::size_t>(control)];
        return {w.x + c.x + c.width / 2, w.y + c.y + c.height / 2};
    }
    static void ClickScreen(int x, int y) { ClickRoot(d, x, y); }
    static void ClickControl(std::int32_t control) {
        const auto [x, y] = Centre(control);
        ClickScreen(x, y);
    }
    static void Hold(KeySym key, int ms = 50, const std::vector<KeySym>& modifiers = {}) { HoldKey(d, key, ms, modifiers); }
    static void Chord(KeySym modifier, KeySym key) { Hold(key, 10, {modifier}); }

    static void Type(const std::string& text) {
        std::system(("xdotool type --delay 15 '" + text + "'").c_str());
        SleepMs(50);
    }
    // Puts text on the clipboard and pastes it into the focused field: the
    // chooser completes names while they are typed, but not within a paste.
    static void Paste(const std::string& text) {
        OfferText(text);  // until xclip owns the clipboard a paste would bring the old text
        Chord(XK_Control_L, XK_a);
        Chord(XK_Control_L, XK_v);
    }
    // Pastes path into the file chooser's name field until a copy of the field
    // reads it back: Enter never confirms a name that the paste had not yet brought.
    static void EnterName(Window dialog, const std::string& path) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const Rect r = RootRect(d, dialog);
            ClickScreen(r.x + r.width - 190, r.y + r.height - 58);  // the file name field, above the OK button
            Paste(path);
            if (WaitText(path, [] { return CopyAll(d); }, 5, 50) == path) return;
        }
    }

    // The script box's text as the clipboard gives it (UTF-8, "\n").
    static std::string ScriptText() {
        ClickControl(tavrel::ScriptBox);
        return CopyAll(d);
    }
    // Waits for the script box to hold the text.
    static std::string WaitScript(const std::string& expected) { return WaitText(expected, ScriptText); }
    // Empties the script box once the program has caught up: after a huge script
    // its UI thread is busy for seconds, and a hotkey pressed meanwhile goes
    // unseen. The text is first replaced by "x", whose copy proves the catch-up
    // (an empty box copies nothing).
    static void ClearScript() {
        ClickControl(tavrel::ScriptBox);
        Chord(XK_Control_L, XK_a);
        Hold(XK_x, 10);
        WaitScript("x");
        Chord(XK_Control_L, XK_a);
        Hold(XK_BackSpace, 10);
    }
    static void SetDelayBox(const std::string& text) {
        ClickControl(tavrel::DelayBox);
        Chord(XK_Control_L, XK_a);
        Hold(XK_BackSpace, 10);
        if (!text.empty()) Type(text);
    }
    static void Record(KeySym key, int x, int y) {
        MovePointer(d, x, y);
        SleepMs(30);
        Hold(key);
    }

    // Opens the file dialog with the button (waiting up to waitMs for it), enters path and confirms it.
    static bool UseDialog(std::int32_t button, const std::string& title, const std::string& path, int waitMs = 5000) {
        ClickControl(button);
        const Window dialog = WaitForWindow(d, title, waitMs);
        if (dialog == 0) return false;
        EnterName(dialog, path);
        Hold(XK_Return, 20);
        // While the chooser is up the main window ignores clicks: the next button press would be
        // lost. It is unmapped once the program has left the chooser's loop.
        WaitGone(d, title, waitMs);
        return true;
    }
    // Presses key with the pointer inside the window named name; false when no such window came.
    static bool AnswerWindow(const std::string& name, KeySym key) {
        const Window box = WaitForWindow(d, name, 10000);
        if (box == 0) return false;
        const Rect r = RootRect(d, box);
        MovePointer(d, r.x + r.width / 2, r.y + r.height / 2);
        Hold(key, 20);
        return WaitGone(d, name);
    }
    // Dismisses the message box; false when none appeared.
    static bool DismissMessage() { return AnswerWindow(MessageName, XK_Return); }

    static inline Display* d = nullptr;
    static inline Window main = 0;
    static inline pid_t pid = 0;
    static inline std::filesystem::path folder;
};

}  // namespace x11test

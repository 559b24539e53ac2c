// The real tavrel program when X misbehaves: errors caused by other clients'
// vanished windows, a server that goes away, pastes of any size, very long lines.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/window_layout.h"
#include "text/script.h"
#include "x11_app_driver.h"
#include "x11_test_support.h"

extern char** environ;

namespace {

using namespace tavrel;
using namespace x11test;

// tavrel started on a display with its standard error going to a file.
struct Launched {
    pid_t pid = 0;
    std::filesystem::path errors;
};

// Starts binary on display in folder cwd (when given), with environment
// variables set (NAME=value) over the test's own.
Launched Launch(const std::string& display, const std::filesystem::path& errors, std::vector<std::string> set = {},
                const std::filesystem::path& cwd = {}, const std::string& binary = TAVREL_BINARY) {
    Launched app{0, errors};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    set.push_back("DISPLAY=" + display);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& s : set) replaced |= entry.starts_with(s.substr(0, s.find('=') + 1));
        if (!replaced) env.push_back(*e);
    }
    for (std::string& s : set) env.push_back(s.data());
    env.push_back(nullptr);
    const char* argv[] = {binary.c_str(), nullptr};
    if (posix_spawn(&app.pid, binary.c_str(), &actions, nullptr, const_cast<char**>(argv), env.data()) != 0) app.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return app;
}

// Waits up to ms for the process to end; its wait status, or -1 while it runs.
int WaitExit(pid_t pid, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (Clock::now() > end) return -1;
        SleepMs(20);
    }
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A private X server, so that the test may take it away.
struct PrivateServer {
    pid_t pid = 0;
    std::string display;
};

PrivateServer StartServer(const char* screen) {
    PrivateServer server;
    int fds[2];
    if (pipe(fds) != 0) return server;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&server.pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) server.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (server.pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) server.display = ":" + number;
    return server;
}

const std::string ErrorMark = "X \xE9\x94\x99\xE8\xAF\xAF";                              // X 错误
const std::string LostMark = "\xE8\xBF\x9E\xE6\x8E\xA5\xE5\xB7\xB2\xE6\x96\xAD\xE5\xBC\x80";  // 连接已断开

class SurvivalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own window searches race with tavrel's dialogs closing: not fatal here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // A server busy with the last test's clients going away may refuse for a moment.
        for (int i = 0; i < 50 && (d = XOpenDisplay(nullptr)) == nullptr; ++i) SleepMs(100);
        ASSERT_NE(d, nullptr) << "no X display";
        char name[] = "/tmp/tavrel_survive_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::filesystem::create_directory(folder / "cwd");
        app = Launch(DisplayString(d), folder / "stderr.txt", {}, folder / "cwd");
        ASSERT_GT(app.pid, 0);
        main = WaitForWindow(d, MainName, 10000);
        ASSERT_NE(main, 0u) << "no tavrel window";
        SleepMs(300);
    }
    void TearDown() override {
        if (app.pid > 0) {
            kill(app.pid, SIGTERM);
            waitpid(app.pid, nullptr, 0);
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
        if (d != nullptr) XCloseDisplay(d);
    }
    // Ends the program and starts it again, with environment variables set over the test's own.
    void Relaunch(std::vector<std::string> set = {}) {
        kill(app.pid, SIGTERM);
        waitpid(app.pid, nullptr, 0);
        app.pid = 0;
        ASSERT_TRUE(WaitGone(d, MainName));
        app = Launch(DisplayString(d), folder / "stderr.txt", std::move(set), folder / "cwd");
        main = WaitForWindow(d, MainName, 10000);
        ASSERT_NE(main, 0u) << "no tavrel window";
        SleepMs(300);
    }
    bool Running() const { return waitpid(app.pid, nullptr, WNOHANG) == 0; }
    std::string Errors() const { return FileBytes(app.errors); }

    std::pair<int, int> Centre(std::int32_t control) const {
        const Rect w = RootRect(d, main);
        const ControlSpec& c = MainWindow().controls[static_cast<std::size_t>(control)];
        return {w.x + c.x + c.width / 2, w.y + c.y + c.height / 2};
    }
    void ClickControl(std::int32_t control) const {
        const auto [x, y] = Centre(control);
        MovePointer(d, x, y);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        SleepMs(60);
    }
    void Hold(KeySym key, int ms = 50, const std::vector<KeySym>& modifiers = {}) const { HoldKey(d, key, ms, modifiers); }
    void Chord(KeySym modifier, KeySym key) const { Hold(key, 10, {modifier}); }
    // The script box's text as the clipboard gives it (UTF-8, "\n").
    std::string ScriptText() const {
        ClickControl(ScriptBox);
        return CopyAll(d);
    }
    // Records a left click at x, y with F7 and waits up to thirty seconds for it to show.
    bool Records(int x, int y) const {
        MovePointer(d, x, y);
        SleepMs(30);
        Hold(XK_F7);
        const std::string line = AsClipboard(FormatClickLine(LineKind::LeftClick, x, y));
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!ScriptText().ends_with(line)) {
            if (Clock::now() > end) return false;
            SleepMs(100);
        }
        return true;
    }

    void ClickScreen(int x, int y) const {
        MovePointer(d, x, y);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        SleepMs(60);
    }
    // Puts the file's bytes on the clipboard, served by xclip until someone else copies.
    static void OfferClipboard(const std::filesystem::path& file) {
        std::system(("timeout 120 xclip -selection clipboard -i '" + file.string() + "' >/dev/null 2>&1 &").c_str());
        // Until xclip owns the clipboard a paste would bring the old text.
        const std::string same = "timeout 10 xclip -selection clipboard -o 2>/dev/null | cmp -s - '" + file.string() + "'";
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (std::system(same.c_str()) != 0 && Clock::now() < end) SleepMs(50);
    }
    // Saves the script through the save dialog to path.
    bool SaveTo(const std::filesystem::path& path) const { return UseDialog(SaveScriptButton, SaveName, path); }
    // Opens the file dialog with the button, enters path and confirms it.
    bool UseDialog(std::int32_t button, const std::string& title, const std::filesystem::path& path) const {
        ClickControl(button);
        const Window dialog = WaitForWindow(d, title, 10000);
        if (dialog == 0) return false;
        // Pasted until a copy of the name field reads the name back: Enter never
        // confirms a name that the paste had not yet brought.
        WriteBytes(folder / "name.txt", path.string());
        for (int attempt = 0; attempt < 5; ++attempt) {
            const Rect r = RootRect(d, dialog);
            ClickScreen(r.x + r.width - 190, r.y + r.height - 58);  // the file name field
            OfferClipboard(folder / "name.txt");
            Chord(XK_Control_L, XK_a);
            Chord(XK_Control_L, XK_v);
            const auto end = Clock::now() + std::chrono::seconds(5);
            std::string got;
            while ((got = CopyAll(d)) != path.string() && Clock::now() < end) SleepMs(50);
            if (got == path.string()) break;
        }
        Hold(XK_Return, 20);
        return WaitGone(d, title, 10000);
    }
    // Milliseconds until tavrel's UI thread answers a request for the targets of
    // PRIMARY (which it must own), or -1 after limitMs.
    long long AnswerMs(int limitMs) const {
        const auto start = Clock::now();
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(d, XA_PRIMARY, XInternAtom(d, "TARGETS", False), XInternAtom(d, "TAVREL_PROBE", False), w,
                          CurrentTime);
        XFlush(d);
        long long answered = -1;
        XEvent event{};
        while (answered < 0 && Clock::now() < start + std::chrono::milliseconds(limitMs)) {
            if (XCheckTypedWindowEvent(d, w, SelectionNotify, &event)) {
                answered = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            } else {
                SleepMs(2);
            }
        }
        XDestroyWindow(d, w);
        XSync(d, False);
        return answered;
    }
    // Waits up to ms for the file to reach size bytes; its bytes.
    static std::string WaitFile(const std::filesystem::path& path, std::size_t size, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        std::error_code error;
        while (Clock::now() < end && std::filesystem::file_size(path, error) != size) SleepMs(50);
        return FileBytes(path);
    }

    Display* d = nullptr;
    Window main = 0;
    Launched app;
    std::filesystem::path folder;
};

TEST_F(SurvivalTest, VanishedRequestorWindowsAreReportedOnceAndTheProgramGoesOn) {
    ASSERT_TRUE(Records(300, 200));
    // Selecting the script makes tavrel the owner of PRIMARY.
    ClickControl(ScriptBox);
    Chord(XK_Control_L, XK_a);
    SleepMs(100);
    const Atom primary = XA_PRIMARY, utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "TAVREL_TEST", False);
    ASSERT_NE(XGetSelectionOwner(d, primary), 0u) << "tavrel does not own PRIMARY";
    // Each request names a window that is gone before tavrel answers into it.
    for (int i = 0; i < 20; ++i) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(d, primary, utf8, property, w, CurrentTime);
        XDestroyWindow(d, w);
        XFlush(d);
    }
    XSync(d, False);
    SleepMs(500);
    ASSERT_TRUE(Running()) << Errors();
    EXPECT_TRUE(Records(310, 210)) << "tavrel no longer answers";
    const std::string errors = Errors();
    std::printf("tavrel's standard error:\n%s", errors.c_str());
    EXPECT_GE(Count(errors, ErrorMark), 1u) << errors;
    EXPECT_LE(Count(errors, ErrorMark), 3u) << "one line per kind, not one per error:\n" << errors;
}

TEST_F(SurvivalTest, PastesOfAnySizeArriveWhole) {
    // Up to 1 MiB - 1 the owner answers in one property; from 1 MiB on, in INCR pieces.
    for (const std::size_t size : {(std::size_t{1} << 20) - 1, std::size_t{1} << 20, std::size_t{16} << 20}) {
        SCOPED_TRACE(size);
        std::string pasted;
        for (int line = 0; pasted.size() < size; ++line) pasted += "line " + std::to_string(line) + " of the paste\n";
        pasted.resize(size);
        std::string saved;  // the script box saves its line ends as CR LF
        for (const char c : pasted) saved += c == '\n' ? "\r\n" : std::string(1, c);
        WriteBytes(folder / "paste.txt", pasted);
        OfferClipboard(folder / "paste.txt");
        ClickControl(ScriptBox);
        Chord(XK_Control_L, XK_a);
        Hold(XK_BackSpace, 10);
        const auto start = Clock::now();
        Chord(XK_Control_L, XK_v);
        SleepMs(2000);
        ASSERT_TRUE(Running()) << Errors();
        const auto target = folder / ("pasted" + std::to_string(size) + ".txt");
        ASSERT_TRUE(SaveTo(target));
        const bool same = WaitFile(target, saved.size(), 30000) == saved;
        std::printf("%zu bytes pasted and saved back in %lld ms\n", size,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        EXPECT_TRUE(same) << "the paste did not arrive whole: " << FileBytes(target).size() << " bytes saved, "
                          << saved.size() << " expected";
        std::filesystem::remove(target);
    }
    ClickControl(ScriptBox);
    Chord(XK_Control_L, XK_a);
    Hold(XK_BackSpace, 10);
    EXPECT_TRUE(Running());
}

TEST_F(SurvivalTest, TenMegabyteLineNeitherFreezesTheWindowNorTheHotkeys) {
    ASSERT_TRUE(Records(300, 200));
    // Selecting the script makes tavrel the owner of PRIMARY, which the probe asks about.
    ClickControl(ScriptBox);
    Chord(XK_Control_L, XK_a);
    SleepMs(100);
    ASSERT_GE(AnswerMs(5000), 0) << "tavrel does not answer for PRIMARY";
    const std::string line = FormatClickLine(LineKind::LeftClick, 1, 2);
    WriteBytes(folder / "long.txt", line.substr(0, line.size() - 2) + std::string(10'000'000, 'x') + "\r\n");

    auto start = Clock::now();
    ASSERT_TRUE(UseDialog(LoadScriptButton, OpenName, folder / "long.txt"));
    const long long loadMs = AnswerMs(60000);
    const long long loaded = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("10 MB line: loaded and answering %lld ms after the dialog closed (dialog and all: %lld ms)\n", loadMs, loaded);
    EXPECT_GE(loadMs, 0) << "loading froze the window";
    // Each press: the key is seen, the line appended, the box redrawn, and the window answers.
    const KeySym keys[] = {XK_F7, XK_F7, XK_F7, XK_F9, XK_F10};
    for (const KeySym key : keys) {
        MovePointer(d, 640, 360);
        Hold(key);
        SleepMs(100);
        const long long ms = AnswerMs(60000);
        std::printf("%s: the window answers %lld ms after the key was released (+130 ms of pauses)\n",
                    XKeysymToString(key), ms);
        EXPECT_GE(ms, 0) << XKeysymToString(key) << " froze the window";
    }
    ASSERT_TRUE(Running());
    SleepMs(5000);  // the pass that F10 ends: its clicks must not land in the dialog
    ASSERT_TRUE(SaveTo(folder / "back.txt"));
    const std::string expected = FileBytes(folder / "long.txt") + FormatClickLine(LineKind::LeftClick, 640, 360) +
                                 FormatClickLine(LineKind::LeftClick, 640, 360) +
                                 FormatClickLine(LineKind::LeftClick, 640, 360);
    EXPECT_TRUE(WaitFile(folder / "back.txt", expected.size(), 30000) == expected) << "the three clicks were not recorded";
}

TEST_F(SurvivalTest, TheNameConfirmedInOneDialogIsOfferedWholeByTheNext) {
    std::filesystem::create_directory(folder / "files");
    const auto saved = folder / "files" / "rec.txt";
    ASSERT_TRUE(Records(300, 200));
    ASSERT_TRUE(SaveTo(saved));
    ASSERT_EQ(FileBytes(saved), FormatClickLine(LineKind::LeftClick, 300, 200));

    // Enter takes what the next dialog offers: the same file, after the question.
    ASSERT_TRUE(Records(310, 210));
    ClickControl(SaveScriptButton);
    ASSERT_NE(WaitForWindow(d, SaveName, 10000), 0u);
    SleepMs(300);
    Hold(XK_Return, 20);
    const std::string question = "\xE7\xA1\xAE\xE8\xAE\xA4\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA - rec.txt";  // 确认另存为 - rec.txt
    ASSERT_NE(WaitForWindow(d, question, 5000), 0u) << "no question about replacing files/rec.txt";
    Hold(XK_Return, 20);  // yes
    ASSERT_TRUE(WaitGone(d, question));
    const std::string both = FormatClickLine(LineKind::LeftClick, 300, 200) + FormatClickLine(LineKind::LeftClick, 310, 210);
    EXPECT_EQ(WaitFile(saved, both.size(), 5000), both);
    EXPECT_FALSE(std::filesystem::exists(folder / "cwd" / "rec.txt")) << "written to the working folder";
}

// The dialog starts in the user's documents folder as the desktop names it,
// else at home, never in the program's folder (which root may write to); a
// bare name lands there, and the working folder stays where it was.
TEST_F(SurvivalTest, TheDialogStartsInTheDocumentsFolderAndLeavesTheWorkingFolder) {
    const auto home = folder / "home", config = folder / "config";
    const auto documents = home / "\xE6\x96\x87\xE6\xA1\xA3";  // 文档
    std::filesystem::create_directories(documents);
    std::filesystem::create_directory(config);
    WriteBytes(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/"
                                          "\xE6\x96\x87\xE6\xA1\xA3\"\n");
    struct Case {
        const char* name;
        std::string configHome;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"documents", config.string(), documents},
        {"no documents folder named", (folder / "none").string(), home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relaunch({"HOME=" + home.string(), "XDG_CONFIG_HOME=" + c.configHome});
        ASSERT_TRUE(Records(300, 200));
        ASSERT_TRUE(SaveTo("fresh"));  // a bare name: in the folder the dialog shows
        const std::string line = FormatClickLine(LineKind::LeftClick, 300, 200);
        EXPECT_EQ(WaitFile(c.expected / "fresh.txt", line.size(), 5000), line)
            << Output("find '" + folder.string() + "' '" + std::filesystem::path(TAVREL_BINARY).parent_path().string() +
                      "' -name 'fresh*'");
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(app.pid) + "/cwd"), folder / "cwd");
        std::filesystem::remove(c.expected / "fresh.txt");
    }
}

// ---- Pastes from owners that misbehave or offer too much ---------------------

// A piece of an offered paste: size bytes of one letter. A vanishing piece is
// deleted again as soon as it is written, by an owner that cannot keep it.
struct OfferedPiece {
    std::size_t size;
    char letter;
    bool vanishes = false;
};

// A clipboard owner of the test's own, on a connection and thread of its own.
// It offers UTF8_STRING and answers a request for it with one property that
// holds every piece, or (incr) with an INCR transfer: each piece written when
// the requestor has deleted the last, then an empty one, unless a piece vanished.
struct Offer {
    std::vector<OfferedPiece> pieces;
    bool incr = false;
    std::atomic<bool> owning{false}, stop{false};
    std::thread thread;
};

// Writes the piece into the property, in the largest requests the server takes
// and with the server grabbed meanwhile, so that the requestor finds it whole.
// The paste's keys are let go first: held through the grab, they would repeat.
void WritePiece(Display* d, Window w, Atom property, Atom type, const OfferedPiece& piece, bool append) {
    const long units = XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    const std::string block(std::min<std::size_t>(piece.size, static_cast<std::size_t>(units) * 4 - 1024), piece.letter);
    SleepMs(200);
    XGrabServer(d);
    std::size_t done = 0;
    do {
        const std::size_t n = std::min(block.size(), piece.size - done);
        XChangeProperty(d, w, property, type, 8, append || done > 0 ? PropModeAppend : PropModeReplace,
                        reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(n));
        done += n;
    } while (done < piece.size);
    XUngrabServer(d);
}

void Serve(Offer& offer) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), incr = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    offer.owning = XGetSelectionOwner(d, clipboard) == w;
    Window requestor = 0;
    Atom property = 0;
    std::size_t next = 0;
    bool sending = false;
    while (!offer.stop) {
        while (XPending(d) > 0) {
            XEvent e{};
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection = {SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
                if (r.target == targets) {
                    const Atom list[] = {targets, utf8};
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 2);
                } else if (r.target == utf8 && offer.incr) {
                    long total = 0;
                    for (const OfferedPiece& p : offer.pieces) total += static_cast<long>(p.size);
                    XSelectInput(d, r.requestor, PropertyChangeMask);
                    XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&total), 1);
                    requestor = r.requestor;
                    property = r.property;
                    next = 0;
                    sending = true;
                } else if (r.target == utf8) {
                    for (std::size_t i = 0; i < offer.pieces.size(); ++i) {
                        WritePiece(d, r.requestor, r.property, utf8, offer.pieces[i], i > 0);
                    }
                } else {
                    reply.xselection.property = None;
                }
                XSendEvent(d, r.requestor, False, 0, &reply);
            } else if (e.type == PropertyNotify && sending && e.xproperty.window == requestor &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyDelete) {
                if (next < offer.pieces.size()) {
                    const OfferedPiece& piece = offer.pieces[next++];
                    WritePiece(d, requestor, property, utf8, piece, false);
                    if (piece.vanishes) {
                        XDeleteProperty(d, requestor, property);
                        sending = false;
                    }
                } else {
                    XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace, nullptr, 0);
                    sending = false;
                }
            }
            XFlush(d);
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

// The program's memory in kB, as /proc states it: "VmHWM" (its peak) or "VmSize".
long MemoryKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// A paste that cannot be read whole, is larger than the limit or cannot be held
// inserts nothing, says so, and the program goes on: an INCR piece the owner
// takes back before it is read; a piece over the 256 MiB limit, refused by its
// size before any of it is read; and, with the program's memory capped, one
// reply or one INCR piece larger than it can hold.
TEST_F(SurvivalTest, PastesThatCannotBeReadWholeOrHeldInsertNothingAndSaySo) {
    struct Case {
        const char* name;
        bool incr;
        std::vector<OfferedPiece> pieces;
        bool capMemory;
    };
    const std::size_t MiB = 1 << 20;
    const Case cases[] = {
        {"an INCR piece taken back", true, {{MiB, 'a'}, {MiB, 'b', true}, {MiB, 'c'}}, false},
        {"an INCR piece over the limit", true, {{257 * MiB, 'd'}}, false},
        {"one reply too large to hold", false, {{96 * MiB, 'e'}}, true},
        {"an INCR piece too large to hold", true, {{96 * MiB, 'f'}}, true},
    };
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    // AddressSanitizer ends a process where an allocation would fail: no cap shows running out there.
    constexpr bool CapsMemory = false;
#else
    constexpr bool CapsMemory = true;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.capMemory && !CapsMemory) continue;
        // A fresh program each time: nothing of the last owner's transfer reaches it.
        if (&c != &cases[0]) Relaunch();
        ASSERT_TRUE(Records(300, 200));
        const std::string script = ScriptText();
        if (c.capMemory) {
            // Room for the program's own work, not for the paste.
            const rlimit cap{static_cast<rlim_t>(MemoryKilobytes(app.pid, "VmSize") + 48 * 1024) * 1024, RLIM_INFINITY};
            ASSERT_EQ(prlimit(app.pid, RLIMIT_AS, &cap, nullptr), 0);
        }
        const long peakBefore = MemoryKilobytes(app.pid, "VmHWM");
        Offer offer;
        offer.pieces = c.pieces;
        offer.incr = c.incr;
        offer.thread = std::thread(Serve, std::ref(offer));
        for (int i = 0; i < 100 && !offer.owning; ++i) SleepMs(20);
        ClickControl(ScriptBox);
        Chord(XK_Control_L, XK_End);
        Chord(XK_Control_L, XK_v);
        const Window message = WaitForWindow(d, MessageName, 30000);
        offer.stop = true;
        offer.thread.join();
        ASSERT_TRUE(Running()) << Errors();
        EXPECT_NE(message, 0u) << "no message";
        if (message != 0) {
            const Rect r = RootRect(d, message);
            MovePointer(d, r.x + r.width / 2, r.y + r.height / 2);
            Hold(XK_Return, 20);
            EXPECT_TRUE(WaitGone(d, MessageName));
        }
        const std::string after = ScriptText();
        EXPECT_TRUE(after == script) << "text was inserted: " << after.size() << " bytes instead of " << script.size();
        if (!c.capMemory) {
            EXPECT_LT(MemoryKilobytes(app.pid, "VmHWM") - peakBefore, 64 * 1024) << "read into memory";
        }
        EXPECT_TRUE(Records(310, 210)) << "the program no longer answers";
    }
}

TEST(ServerGoneTest, TheProgramEndsOnceWithOneMessage) {
    const PrivateServer server = StartServer("800x600x24");
    ASSERT_FALSE(server.display.empty()) << "no private Xvfb";
    char name[] = "/tmp/tavrel_gone_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    Launched app = Launch(server.display, folder / "stderr.txt");
    ASSERT_GT(app.pid, 0);
    const bool mapped = WaitForWindow(d, MainName, 10000) != 0;
    // Key polls, and a F7 thread reading the pointer, on their own connection.
    Key(d, XK_F7, true);
    SleepMs(50);
    Key(d, XK_F7, false);
    SleepMs(200);
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    const int status = WaitExit(app.pid, 5000);
    if (status == -1) {
        kill(app.pid, SIGKILL);
        waitpid(app.pid, nullptr, 0);
    }
    const std::string errors = FileBytes(folder / "stderr.txt");
    std::filesystem::remove_all(folder);
    std::printf("tavrel's standard error:\n%s", errors.c_str());
    ASSERT_TRUE(mapped);
    ASSERT_NE(status, -1) << "tavrel still runs without its X server";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << errors;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(Count(errors, LostMark), 1u) << errors;
    EXPECT_EQ(Count(errors, "\n"), 1u) << "one message, nothing else:\n" << errors;
}

}  // namespace

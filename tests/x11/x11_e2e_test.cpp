// The real tavrel program, driven as a user drives it: XTest keys and clicks,
// the FLTK file chooser, the clipboard to read the script box back.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/window_layout.h"
#include "platform/x11_internal.h"
#include "text/script.h"
#include "x11_app_driver.h"
#include "x11_expect.h"
#include "x11_test_support.h"

namespace {

using namespace tavrel;
using namespace x11test;


using EndToEndTest = AppTest;

std::string LeftLine(int x, int y) { return FormatClickLine(LineKind::LeftClick, x, y); }
std::string RightLine(int x, int y) { return FormatClickLine(LineKind::RightClick, x, y); }

// The program's peak resident memory in kB.
long PeakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return -1;
}

TEST_F(EndToEndTest, HotkeysRecordClicksAtThePointer) {
    ClearScript();
    Record(XK_F7, 640, 360);
    const std::string left = LeftLine(640, 360);
    ASSERT_EQ(left, "\xD7\xF3\xBC\xFC\xB5\xE3\xBB\xF7\xA3\xA8" "640\xA3\xAC" "360\xA3\xA9\r\n");  // 左键点击（640，360）
    EXPECT_EQ(WaitScript(AsClipboard(left)), AsClipboard(left));

    MovePointer(d, 10, 700);
    Hold(XK_F7, 50, {XK_Control_L});  // a modifier held: not the hotkey
    // Keys are taken in the order pressed: once F8's line shows, a line from the
    // Ctrl+F7 would be in the box before it.
    Record(XK_F8, 700, 420);
    const std::string both = left + RightLine(700, 420);
    EXPECT_EQ(WaitScript(AsClipboard(both)), AsClipboard(both));
}

TEST_F(EndToEndTest, AddDelayButtonAppendsTheDelayBoxText) {
    ClearScript();
    SetDelayBox("250");
    ClickControl(AddDelayButton);
    SetDelayBox("");
    ClickControl(AddDelayButton);
    const std::string expected = FormatDelayLine("250") + FormatDelayLine("");
    ASSERT_EQ(FormatDelayLine("250"), "\xD1\xD3\xCA\xB1\xA3\xA8" "250\xA3\xA9\r\n");  // 延时（250）
    EXPECT_EQ(WaitScript(AsClipboard(expected)), AsClipboard(expected));
    SetDelayBox("1000");
}

class PlaybackTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        target = OpenTarget(700, 400, 300, 200);
        ASSERT_NE(target.display, nullptr);
        ClearScript();
        Record(XK_F7, left.first, left.second);
        Record(XK_F8, right.first, right.second);
        const std::string script = AsClipboard(LeftLine(left.first, left.second) + RightLine(right.first, right.second));
        ASSERT_EQ(WaitScript(script), script);
        MovePointer(d, 10, 700);
        Collect(target, 100);  // forget the recording's key events
    }
    void TearDown() override {
        if (d != nullptr) Hold(XK_F10);
        CloseTarget(target);
    }
    // Presses F9 times, F10 after the first click, and returns the clicks seen
    // until the pass ends and well after.
    std::vector<Seen> Play(int starts) {
        beforeStart = Clock::now();
        for (int i = 0; i < starts; ++i) Hold(XK_F9);
        auto presses = [](const std::vector<Seen>& s) { return OfType(s, ButtonPress); };
        auto seen = presses(Collect(target, 20000, [&](const auto& s) { return !presses(s).empty(); }));
        Hold(XK_F10);
        const auto rest = presses(Collect(target, 4500));  // the pass, a second's wait, and more
        seen.insert(seen.end(), rest.begin(), rest.end());
        return seen;
    }
    std::pair<int, int> left{750, 450}, right{820, 520};
    Target target;
    Clock::time_point beforeStart;
};

TEST_F(PlaybackTest, F9PlaysTheScriptUntilF10EndsThePass) {
    const auto presses = Play(1);
    ExpectLeftThenRightASecondApart(presses, left, right, beforeStart);
}

TEST_F(PlaybackTest, F9TwiceStartsTwoPlayers) {
    const auto clicks = Play(2);
    ASSERT_EQ(clicks.size(), 4u);
    int lefts = 0, rights = 0;
    for (const Seen& s : clicks) (s.event.xbutton.button == 1 ? lefts : rights)++;
    EXPECT_EQ(lefts, 2);
    EXPECT_EQ(rights, 2);
}

// What a user may do while a player runs, each against the program's own copy of
// the script: recording, F10 during a long delay line, saving and loading, closing.
class WhilePlayingTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        target = OpenTarget(1100, 620, 170, 170);
        ASSERT_NE(target.display, nullptr);
    }
    void TearDown() override {
        if (d != nullptr && pid != 0) Hold(XK_F10);
        CloseTarget(target);
    }
    static std::vector<Seen> Presses(const std::vector<Seen>& s) { return OfType(s, ButtonPress); }
    // The next press on the target, within a bound only a hang exceeds; false when none came.
    bool NextPress(Seen& press) {
        const auto seen = Presses(Collect(target, 20000, [](const auto& s) { return !Presses(s).empty(); }));
        if (seen.empty()) return false;
        press = seen[0];
        return true;
    }
    // The presses on the target until the moment until.
    std::vector<Seen> PressesUntil(Clock::time_point until) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        return Presses(Collect(target, ms > 0 ? static_cast<int>(ms) : 0));
    }
    // Keys go to the window whatever the pointer does: the player moves it meanwhile.
    static void PinFocus(Window window) {
        XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
    }
    static bool Inside(const Rect& r, std::pair<int, int> p) {
        return p.first >= r.x && p.first < r.x + r.width && p.second >= r.y && p.second < r.y + r.height;
    }
    std::pair<int, int> left{1130, 650}, right{1230, 750};
    Target target;
};

// F7 and F8 record into the box while a player runs, which keeps its own copy;
// F10 pressed during a delay line of five seconds ends the player after that
// pass: the line after the delay is still clicked, then nothing.
TEST_F(WhilePlayingTest, F7AndF8RecordAndF10DuringALongDelayEndsThePlayerAfterItsPass) {
    ClearScript();
    Record(XK_F7, left.first, left.second);
    SetDelayBox("5000");
    ClickControl(AddDelayButton);
    Record(XK_F8, right.first, right.second);
    const std::string script = LeftLine(left.first, left.second) + FormatDelayLine("5000") + RightLine(right.first, right.second);
    ASSERT_EQ(WaitScript(AsClipboard(script)), AsClipboard(script));
    MovePointer(d, 10, 790);
    Collect(target, 100);

    const auto beforeStart = Clock::now();
    Hold(XK_F9);
    Seen first{};
    ASSERT_TRUE(NextPress(first)) << "the player never clicked";
    // Line 1, the delay, runs from a second after the player started to six seconds
    // after: the pointer stays where the keys below leave it.
    const std::pair<int, int> p7{1150, 700}, p8{1200, 720};  // on the target: a player reading the box would click them
    Record(XK_F7, p7.first, p7.second);
    Record(XK_F8, p8.first, p8.second);
    std::this_thread::sleep_until(first.at + std::chrono::milliseconds(1200));
    Hold(XK_F10);
    const std::string recorded = script + LeftLine(p7.first, p7.second) + RightLine(p8.first, p8.second);
    EXPECT_EQ(WaitScript(AsClipboard(recorded)), AsClipboard(recorded));
    // The pass ends eight seconds after the player started, at the latest by
    // the first click; a next pass or a player reading the box would click on.
    auto presses = PressesUntil(first.at + std::chrono::milliseconds(8000 + 4000));
    presses.insert(presses.begin(), first);
    ASSERT_EQ(presses.size(), 2u) << "not one whole pass";
    EXPECT_EQ(presses[0].event.xbutton.button, 1u);
    EXPECT_EQ(presses[0].event.xbutton.x_root, left.first);
    EXPECT_EQ(presses[1].event.xbutton.button, 3u);
    EXPECT_EQ(presses[1].event.xbutton.x_root, right.first);
    EXPECT_EQ(presses[1].event.xbutton.y_root, right.second);
    ExpectOnTheTimeline(presses[1], beforeStart, 7);  // after the delay line's five seconds
}

// The file dialogs work while a player runs and do not hold it; the player keeps
// clicking its own copy of the script, the saved file is whole, and the loaded
// script reaches the next player only.
TEST_F(WhilePlayingTest, SavingAndLoadingWorkWhileAPlayerClicks) {
    ClearScript();
    Record(XK_F7, left.first, left.second);
    SetDelayBox("2000");
    ClickControl(AddDelayButton);
    const std::string script = LeftLine(left.first, left.second) + FormatDelayLine("2000");
    ASSERT_EQ(WaitScript(AsClipboard(script)), AsClipboard(script));
    const std::string loaded = RightLine(right.first, right.second);
    WriteBytes(folder / "next.txt", loaded);
    MovePointer(d, 10, 790);
    Collect(target, 100);

    Hold(XK_F9);
    std::vector<Seen> presses;
    Seen press{};
    ASSERT_TRUE(NextPress(press)) << "the player never clicked";
    presses.push_back(press);
    // Each button is pressed just after a click, three seconds before the next.
    ClickControl(SaveScriptButton);
    Window dialog = WaitForWindow(d, SaveName, 20000);
    ASSERT_NE(dialog, 0u) << "no save dialog";
    ASSERT_FALSE(Inside(RootRect(d, dialog), left)) << "the player's clicks would land in the dialog";
    ASSERT_TRUE(NextPress(press)) << "the player was held while the dialog was open";
    presses.push_back(press);
    PinFocus(dialog);
    EnterName(dialog, (folder / "playing.txt").string());
    Hold(XK_Return, 20);
    ASSERT_TRUE(WaitGone(d, SaveName, 20000));
    EXPECT_EQ(WaitText(script, [&] { return FileBytes(folder / "playing.txt"); }), script) << "the file is not whole";

    ASSERT_TRUE(NextPress(press));
    presses.push_back(press);
    ClickControl(LoadScriptButton);
    dialog = WaitForWindow(d, OpenName, 20000);
    ASSERT_NE(dialog, 0u) << "no open dialog";
    PinFocus(dialog);
    EnterName(dialog, (folder / "next.txt").string());
    Hold(XK_Return, 20);
    ASSERT_TRUE(WaitGone(d, OpenName, 20000));
    EXPECT_EQ(WaitScript(AsClipboard(loaded)), AsClipboard(loaded));
    ASSERT_TRUE(NextPress(press)) << "the player stopped after the load";
    presses.push_back(press);
    for (const Seen& p : presses) {
        EXPECT_EQ(p.event.xbutton.button, 1u) << "the running player took the loaded script";
        EXPECT_EQ(p.event.xbutton.x_root, left.first);
        EXPECT_EQ(p.event.xbutton.y_root, left.second);
    }
    Hold(XK_F10);
    // The pass in progress ends within three seconds; then a new player plays the loaded script.
    // F10 came at the start of a pass, which ends four seconds later; no other may begin.
    EXPECT_TRUE(PressesUntil(Clock::now() + std::chrono::milliseconds(4000 + 3000)).empty());
    Hold(XK_F9);
    ASSERT_TRUE(NextPress(press)) << "the next player never clicked";
    EXPECT_EQ(press.event.xbutton.button, 3u);
    EXPECT_EQ(press.event.xbutton.x_root, right.first);
    EXPECT_EQ(press.event.xbutton.y_root, right.second);
}

// Closing the window while a player runs ends the program at once, with 0.
TEST_F(WhilePlayingTest, ClosingTheWindowWhileAPlayerRunsEndsTheProgram) {
    ClearScript();
    Record(XK_F7, left.first, left.second);
    ASSERT_EQ(WaitScript(AsClipboard(LeftLine(left.first, left.second))), AsClipboard(LeftLine(left.first, left.second)));
    Hold(XK_F9);
    Seen press{};
    ASSERT_TRUE(NextPress(press)) << "the player never clicked";
    // As a window manager asks a window to close.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = main;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, main, False, NoEventMask, &close);
    XSync(d, False);
    int status = -1;
    const auto end = Clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end) SleepMs(20);
    ASSERT_EQ(ended, pid) << "tavrel did not end within ten seconds";
    pid = 0;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST_F(EndToEndTest, SavedScriptLoadsBackAndSavesToTheSameBytes) {
    ClearScript();
    Record(XK_F7, 11, 22);
    SetDelayBox("300");
    ClickControl(AddDelayButton);
    SetDelayBox("1000");
    Record(XK_F8, 1200, 700);
    const std::string script = LeftLine(11, 22) + FormatDelayLine("300") + RightLine(1200, 700);
    ASSERT_EQ(WaitScript(AsClipboard(script)), AsClipboard(script));

    ASSERT_TRUE(UseDialog(SaveScriptButton, SaveName, (folder / "first").string()));  // ".txt" is added
    EXPECT_EQ(FileBytes(folder / "first.txt"), script);

    ClearScript();
    Record(XK_F7, 5, 5);
    ASSERT_TRUE(UseDialog(LoadScriptButton, OpenName, (folder / "first.txt").string()));
    EXPECT_EQ(WaitScript(AsClipboard(script)), AsClipboard(script));
    ASSERT_TRUE(UseDialog(SaveScriptButton, SaveName, (folder / "second.txt").string()));
    EXPECT_EQ(FileBytes(folder / "second.txt"), FileBytes(folder / "first.txt"));
}

TEST_F(EndToEndTest, SavingAsANameWithoutExtensionAsksAboutTheFileWithItAndOpeningAddsNone) {
    WriteBytes(folder / "first.txt", "old");
    ClearScript();
    Record(XK_F7, 77, 88);
    const std::string script = LeftLine(77, 88);
    ASSERT_EQ(WaitScript(AsClipboard(script)), AsClipboard(script));
    // The question names first.txt, the file that would be replaced, not the typed "first".
    const std::string question = "\xE7\xA1\xAE\xE8\xAE\xA4\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA - first.txt";  // 确认另存为
    ASSERT_TRUE(UseDialog(SaveScriptButton, SaveName, (folder / "first").string()));
    ASSERT_TRUE(AnswerWindow(question, XK_Escape)) << "no question before replacing first.txt";
    // Declined: the chooser comes back, and is cancelled.
    const Window again = WaitForWindow(d, SaveName);
    ASSERT_NE(again, 0u);
    const Rect r = RootRect(d, again);
    MovePointer(d, r.x + r.width / 2, r.y + 20);
    Hold(XK_Escape, 20);
    ASSERT_TRUE(WaitGone(d, SaveName));
    EXPECT_EQ(FileBytes(folder / "first.txt"), "old");
    EXPECT_FALSE(std::filesystem::exists(folder / "first"));

    ASSERT_TRUE(UseDialog(SaveScriptButton, SaveName, (folder / "first").string()));
    ASSERT_TRUE(AnswerWindow(question, XK_Return));
    EXPECT_EQ(WaitText(script, [&] { return FileBytes(folder / "first.txt"); }), script);
    EXPECT_FALSE(std::filesystem::exists(folder / "first"));

    // Opening an existing file without an extension loads that very file. (No
    // noext.txt beside it: the chooser would complete the typed name to it.)
    const std::string noext = RightLine(9, 10);
    WriteBytes(folder / "noext", noext);
    ClearScript();
    ASSERT_TRUE(UseDialog(LoadScriptButton, OpenName, (folder / "noext").string()));
    EXPECT_EQ(WaitScript(AsClipboard(noext)), AsClipboard(noext));
}

TEST_F(EndToEndTest, LoadingStopsAtAZeroByteAndSaysSo) {
    const std::string before = LeftLine(1, 2);
    WriteBytes(folder / "zero.txt", before + std::string(1, '\0') + RightLine(3, 4));
    ASSERT_TRUE(UseDialog(LoadScriptButton, OpenName, (folder / "zero.txt").string()));
    EXPECT_TRUE(DismissMessage()) << "no message about the bytes left out";
    EXPECT_EQ(WaitScript(AsClipboard(before)), AsClipboard(before));
}

// Saving through a link asks about the file the link leads to, by name; a link
// that leads nowhere yet is asked about too, and the file it names is made.
TEST_F(EndToEndTest, SavingThroughALinkAsksAboutTheFileItLeadsTo) {
    WriteBytes(folder / "real.txt", "old");
    std::filesystem::create_symlink("real.txt", folder / "link.txt");
    std::filesystem::create_symlink("made.txt", folder / "dangling.txt");
    ClearScript();
    Record(XK_F7, 21, 22);
    const std::string script = LeftLine(21, 22);
    ASSERT_EQ(WaitScript(AsClipboard(script)), AsClipboard(script));
    const std::string asked = "\xE7\xA1\xAE\xE8\xAE\xA4\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA - ";  // 确认另存为 -
    for (const auto& [link, file] : {std::pair{"link.txt", "real.txt"}, std::pair{"dangling.txt", "made.txt"}}) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(UseDialog(SaveScriptButton, SaveName, (folder / link).string()));
        ASSERT_TRUE(AnswerWindow(asked + file, XK_Return)) << "no question naming " << file;
        const auto path = folder / file;
        EXPECT_EQ(WaitText(script, [&] { return FileBytes(path); }), script);
        EXPECT_TRUE(std::filesystem::is_symlink(folder / link));
    }
}

TEST_F(EndToEndTest, FailedSaveKeepsTheOldFileAndTheScript) {
    const auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    WriteBytes(locked / "old.txt", "old");
    // Immutable even for root: no temporary can be made beside the target.
    if (std::system(("chattr +i '" + locked.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "chattr +i is not available here";
    }
    ClearScript();
    Record(XK_F7, 33, 44);
    const std::string script = AsClipboard(LeftLine(33, 44));
    ASSERT_EQ(WaitScript(script), script);

    ClickControl(SaveScriptButton);
    const Window dialog = WaitForWindow(d, SaveName);
    ASSERT_NE(dialog, 0u);
    EnterName(dialog, (locked / "old.txt").string());
    Hold(XK_Return, 20);
    const std::string question = "\xE7\xA1\xAE\xE8\xAE\xA4\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA - old.txt";  // 确认另存为
    ASSERT_TRUE(AnswerWindow(question, XK_Return)) << "no question before replacing old.txt";  // yes, replace it
    EXPECT_TRUE(DismissMessage()) << "no message about the failed save";
    std::system(("chattr -i '" + locked.string() + "'").c_str());
    EXPECT_EQ(FileBytes(locked / "old.txt"), "old");
    EXPECT_EQ(ScriptText(), script);
}

TEST_F(EndToEndTest, UnreadableFileLeavesTheScriptAndTellsTheUser) {
    ClearScript();
    Record(XK_F7, 55, 66);
    const std::string script = AsClipboard(LeftLine(55, 66));
    ASSERT_EQ(WaitScript(script), script);
    // Opens, but every read fails.
    ASSERT_TRUE(UseDialog(LoadScriptButton, OpenName, "/proc/self/mem"));
    EXPECT_TRUE(DismissMessage()) << "no message about the unreadable file";
    EXPECT_EQ(ScriptText(), script);
}

}  // namespace

namespace {

// Files that are no script are refused at once with a message, and the script
// in the box stays: a pipe nobody writes to, an endless device behind a name
// like a script's, a sparse file over the size limit.
TEST_F(EndToEndTest, PipesDevicesAndOversizedFilesAreRefusedAndTheScriptStays) {
    const auto fifo = folder / "fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = folder / "x.txt";
    std::filesystem::create_symlink("/dev/zero", zero);
    const auto sparse = folder / "sparse.txt";
    std::ofstream(sparse).close();
    std::filesystem::resize_file(sparse, std::uintmax_t{65} << 20);
    ClearScript();
    Record(XK_F7, 12, 34);
    const std::string script = AsClipboard(LeftLine(12, 34));
    ASSERT_EQ(WaitScript(script), script);
    for (const auto& path : {fifo, zero, sparse}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(UseDialog(LoadScriptButton, OpenName, path.string()));
        EXPECT_TRUE(DismissMessage()) << "no message";
        EXPECT_EQ(ScriptText(), script);
        EXPECT_LT(PeakKilobytes(pid), 60 * 1024) << "the refused file was read into memory";
    }
    std::filesystem::remove(sparse);
}

// A write-protected file is refused with a message and keeps its bytes.
TEST_F(EndToEndTest, AWriteProtectedFileIsNotReplaced) {
    const auto kept = folder / "protected.txt";
    WriteBytes(kept, "old\r\n");
    ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
    ClearScript();
    Record(XK_F7, 3, 4);
    ASSERT_TRUE(UseDialog(SaveScriptButton, SaveName, kept.string()));
    const std::string question = "\xE7\xA1\xAE\xE8\xAE\xA4\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA - protected.txt";  // 确认另存为
    ASSERT_TRUE(AnswerWindow(question, XK_Return)) << "no question before replacing protected.txt";  // yes, replace it
    EXPECT_TRUE(DismissMessage()) << "no message about the protected file";
    EXPECT_EQ(FileBytes(kept), "old\r\n");
    EXPECT_EQ(ScriptText(), AsClipboard(LeftLine(3, 4)));
}

// What the program prints follows the encoding of the user's locale: a terminal
// set to GBK shows the message, not UTF-8 bytes read as GBK.
TEST(StartupTest, MessagesOnTheConsoleFollowTheLocalesEncoding) {
    char name[] = "/tmp/tavrel_locale_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string locales = name;
    const bool made = std::system(("localedef -i zh_CN -f GBK '" + locales + "/zh_CN.GBK' >/dev/null 2>&1").c_str()) == 0;
    const std::string out =
        made ? Output("env -u DISPLAY -u WAYLAND_DISPLAY LOCPATH='" + locales + "' LC_ALL=zh_CN.GBK timeout 10 " TAVREL_BINARY " 2>&1")
             : "";
    std::filesystem::remove_all(locales);
    if (!made) GTEST_SKIP() << "localedef could not make a GBK locale (the locales package is missing)";
    EXPECT_NE(out.find("\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3 X \xCF\xD4\xCA\xBE"), std::string::npos) << out;  // 无法连接 X 显示, GBK
}

TEST(StartupTest, WithoutADisplayTheProgramSaysSoAndFails) {
    struct Case {
        const char* environment;
        bool waylandWarning;
    };
    for (const Case& c : {Case{"env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE", false},
                          Case{"env DISPLAY=:9999 WAYLAND_DISPLAY=wayland-0", true}}) {
        SCOPED_TRACE(c.environment);
        const std::string out = Output(std::string(c.environment) + " timeout 10 " TAVREL_BINARY " 2>&1; echo rc=$?");
        EXPECT_NE(out.find("\xE6\x97\xA0\xE6\xB3\x95\xE8\xBF\x9E\xE6\x8E\xA5 X \xE6\x98\xBE\xE7\xA4\xBA"), std::string::npos)
            << out;  // 无法连接 X 显示
        EXPECT_EQ(out.find("Wayland") != std::string::npos, c.waylandWarning) << out;
        EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
    }
}

}  // namespace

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
    SleepMs(200);
    EXPECT_EQ(ScriptText(), AsClipboard(left));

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
        for (int i = 0; i < starts; ++i) Hold(XK_F9);
        auto presses = [](const std::vector<Seen>& s) { return OfType(s, ButtonPress); };
        auto seen = presses(Collect(target, 3000, [&](const auto& s) { return !presses(s).empty(); }));
        Hold(XK_F10);
        const auto rest = presses(Collect(target, 4500));  // the pass, a second's wait, and more
        seen.insert(seen.end(), rest.begin(), rest.end());
        return seen;
    }
    std::pair<int, int> left{750, 450}, right{820, 520};
    Target target;
};

TEST_F(PlaybackTest, F9PlaysTheScriptUntilF10EndsThePass) { ExpectLeftThenRightASecondApart(Play(1), left, right); }

TEST_F(PlaybackTest, F9TwiceStartsTwoPlayers) {
    const auto clicks = Play(2);
    ASSERT_EQ(clicks.size(), 4u);
    int lefts = 0, rights = 0;
    for (const Seen& s : clicks) (s.event.xbutton.button == 1 ? lefts : rights)++;
    EXPECT_EQ(lefts, 2);
    EXPECT_EQ(rights, 2);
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
    SleepMs(300);
    EXPECT_EQ(FileBytes(folder / "first.txt"), script);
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
        SleepMs(300);
        EXPECT_EQ(FileBytes(folder / file), script);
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
    SleepMs(200);
    const Rect r = RootRect(d, dialog);
    ClickScreen(r.x + r.width - 190, r.y + r.height - 58);
    Paste((locked / "old.txt").string());
    Hold(XK_Return, 20);
    SleepMs(500);
    Hold(XK_Return, 20);  // yes, replace the existing file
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
    SleepMs(200);
    Hold(XK_Return, 20);  // yes, replace the existing file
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

// The X11 backend against a real X server: keys, pointer, clicks, waits, files,
// and the window's edit boxes.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <FL/Fl.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform/x11_internal.h"
#include "services/precise_delay.h"
#include "x11_private_xvfb.h"
#include "x11_test_support.h"

extern char** environ;

namespace tavrel {
}  // namespace tavrel

namespace {

using namespace tavrel;
using namespace x11test;

std::int64_t ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// ---- Keys and pointer -----------------------------------------------------

struct KeyCase {
    const char* name;
    KeySym keysym;
    std::vector<std::int32_t> downCodes;  // read as down while the key is held
    std::vector<std::int32_t> upCodes;    // read as up meanwhile
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = OpenTarget(300, 300, 200, 150);
        ASSERT_NE(target.display, nullptr) << "no X display";
    }
    void TearDown() override { CloseTarget(target); }
    Target target;
};

// Both ways of reading keys: the table that raw events keep, and the keymap
// query used where XInput2 is missing.
class KeySourceTest : public InputTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        InputTest::SetUp();
        UseKeymapQueries(GetParam());
    }
    void TearDown() override {
        UseKeymapQueries(false);
        InputTest::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Sources, KeySourceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "KeymapQuery" : "RawEventTable"; });

// Reads snapshots of codes into snapshot until done holds for it, or 10 s passed:
// key news travel to the backend on a thread of its own, in their own time.
template <typename Codes, typename Done>
void ReadUntil(const Codes& codes, KeySnapshot& snapshot, Done done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        ReadKeySnapshot(codes, snapshot);
        if (done() || Clock::now() > end) return;
        SleepMs(2);
    }
}

TEST_P(KeySourceTest, SnapshotFollowsKeysWhateverWindowHasTheFocus) {
    const KeyCase cases[] = {
        {"F7", XK_F7, {0x76}, {0x77}},
        {"F10", XK_F10, {0x79}, {0x76}},
        {"A", XK_a, {0x41}, {0x42}},
        {"7", XK_7, {0x37}, {0x60 + 7}},
        {"keypad 3", XK_KP_3, {0x63}, {0x33}},
        {"left Shift", XK_Shift_L, {16, 0xA0}, {0xA1, 17}},
        {"right Shift", XK_Shift_R, {16, 0xA1}, {0xA0}},
        {"left Ctrl", XK_Control_L, {17, 0xA2}, {0xA3, 16}},
        {"left Alt", XK_Alt_L, {18, 0xA4}, {17}},
        {"left Super", XK_Super_L, {91}, {92, 18}},
        {"Enter", XK_Return, {0x0D}, {0x20}},
        {"Space", XK_space, {0x20}, {0x0D}},
        {"Home", XK_Home, {0x24}, {0x23}},
    };
    Focus(target);
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> codes = c.downCodes;
        codes.insert(codes.end(), c.upCodes.begin(), c.upCodes.end());
        KeySnapshot snapshot{};
        ReadKeySnapshot(codes, snapshot);  // forget earlier presses
        Key(target.display, c.keysym, true);
        snapshot.fill(7);  // named codes must all be written
        ReadUntil(codes, snapshot, [&] { return snapshot[c.downCodes[0]] < 0; });
        for (std::int32_t code : c.downCodes) EXPECT_LT(snapshot[code], 0) << "code " << code;
        for (std::int32_t code : c.upCodes) EXPECT_EQ(snapshot[code], 0) << "code " << code;
        ReadKeySnapshot(codes, snapshot);  // held: still down, no new press
        for (std::int32_t code : c.downCodes) EXPECT_EQ(snapshot[code], -32768) << "held, code " << code;
        Key(target.display, c.keysym, false);
        auto allUp = [&] {
            for (std::int32_t code : codes) {
                if (snapshot[code] != 0) return false;
            }
            return true;
        };
        ReadUntil(codes, snapshot, allUp);
        for (std::int32_t code : codes) EXPECT_EQ(snapshot[code], 0) << "after release, code " << code;
    }
}

TEST_P(KeySourceTest, CodesWithoutAnXKeyReadAsUpAndOthersAreIgnored) {
    KeySnapshot snapshot{};
    snapshot.fill(7);
    const std::int32_t codes[] = {0x07, 0xFF, 0, 300, -5};
    ReadKeySnapshot(codes, snapshot);
    EXPECT_EQ(snapshot[0x07], 0);
    EXPECT_EQ(snapshot[0xFF], 0);
    EXPECT_EQ(snapshot[0], 7);
}

TEST_P(KeySourceTest, MouseButtonsReadFromThePointer) {
    MovePointer(target.display, 350, 350);
    const std::int32_t codes[] = {1, 2, 4};
    for (const auto& [button, buttonCode] : {std::pair{1u, 1}, std::pair{3u, 2}, std::pair{2u, 4}}) {
        const std::int32_t code = buttonCode;  // a copy: lambdas below read it
        SCOPED_TRACE(code);
        KeySnapshot snapshot{};
        ReadKeySnapshot(codes, snapshot);  // forget earlier presses
        XTestFakeButtonEvent(target.display, button, True, CurrentTime);
        XSync(target.display, False);
        ReadUntil(codes, snapshot, [&] { return snapshot[code] < 0; });
        XTestFakeButtonEvent(target.display, button, False, CurrentTime);
        XSync(target.display, False);
        for (std::int32_t other : codes) {
            if (other == code) EXPECT_LT(snapshot[other], 0);
            else EXPECT_EQ(snapshot[other], 0);
        }
        ReadUntil(codes, snapshot, [&] { return snapshot[code] == 0; });
        EXPECT_EQ(snapshot[code], 0);
    }
}

TEST_F(InputTest, ATapBetweenSnapshotsReadsAsPressedSinceTheLastOneOnce) {
    struct Case { const char* name; KeySym keysym; std::int32_t code; };
    const Case cases[] = {{"F7", XK_F7, 0x76}, {"left Ctrl", XK_Control_L, 17}, {"left Ctrl by side", XK_Control_L, 0xA2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t codes[] = {c.code, 0x79};
        KeySnapshot snapshot{};
        ReadKeySnapshot(codes, snapshot);
        // Down and up at once, far shorter than the 10 ms poll.
        XTestFakeKeyEvent(target.display, XKeysymToKeycode(target.display, c.keysym), True, CurrentTime);
        XTestFakeKeyEvent(target.display, XKeysymToKeycode(target.display, c.keysym), False, CurrentTime);
        XSync(target.display, False);
        ReadUntil(codes, snapshot, [&] { return snapshot[c.code] != 0; });
        EXPECT_EQ(snapshot[c.code], 1);  // up now, pressed since the last snapshot
        EXPECT_EQ(snapshot[0x79], 0);
        ReadKeySnapshot(codes, snapshot);
        EXPECT_EQ(snapshot[c.code], 0);  // told once only
    }
    // A snapshot that names another key leaves this key's news for its own reader.
    const std::int32_t f7[] = {0x76}, f8[] = {0x77};
    KeySnapshot snapshot{};
    Key(target.display, XK_F7, true);
    Key(target.display, XK_F7, false);
    // Key news arrive in order: once F12 reads as down, the F7 tap has arrived too.
    const std::int32_t f12[] = {0x7B};
    Key(target.display, XK_F12, true);
    ReadUntil(f12, snapshot, [&] { return snapshot[0x7B] < 0; });
    Key(target.display, XK_F12, false);
    ReadKeySnapshot(f8, snapshot);
    ReadKeySnapshot(f7, snapshot);
    EXPECT_EQ(snapshot[0x76], 1);
}

TEST_F(InputTest, CursorPositionFollowsThePointer) {
    for (const auto& [x, y] : {std::pair{10, 20}, std::pair{640, 360}, std::pair{1279, 799}}) {
        MovePointer(target.display, x, y);
        const ScreenPoint p = CursorPosition();
        EXPECT_EQ(p.x, x);
        EXPECT_EQ(p.y, y);
    }
}

// Clicks are clamped to the screen as it is when they are made. The backend's
// connection opens at its first call, so this runs in a fresh process on a
// server of its own, which xrandr shrinks before the first click and grows after.
TEST(ScreenSizeTest, ClicksAreClampedToTheScreenAsItIsNow) {
    if (std::getenv("TAVREL_GROWN_SCREEN") != nullptr) {
        struct Step {
            const char* size;
            std::int32_t x, y, wantX, wantY;
        } const steps[] = {
            {"1280x800", 1500, 850, 1279, 799},
            {"1600x900", 1500, 850, 1500, 850},  // grown since the first click
            {"1600x900", 40000, -5, 1599, 0},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.size);
            // xrandr complains that the output does not fit, but sets the screen's size.
            std::system((std::string("xrandr --fb ") + s.size + " >/dev/null 2>&1").c_str());
            ClickAt(s.x, s.y, ClickLeft);
            const ScreenPoint p = CursorPosition();
            EXPECT_EQ(p.x, s.wantX);
            EXPECT_EQ(p.y, s.wantY);
        }
        return;
    }
    PrivateXvfb server = StartPrivateXvfb("1600x900x24");
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    const std::string command = "TAVREL_GROWN_SCREEN=1 DISPLAY=" + server.display + " " +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=ScreenSizeTest.ClicksAreClampedToTheScreenAsItIsNow";
    const int status = std::system(command.c_str());
    StopPrivateXvfb(server);
    EXPECT_EQ(status, 0) << "the clicks in the fresh process (output above)";
}

// ---- Waits ------------------------------------------------------------------

void IgnoreSignal(int) {}

TEST(WaitTest, WaitUntilReachesItsDeadlineThroughSignals) {
    // A handler without SA_RESTART: every signal interrupts the wait's system call.
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    std::atomic<bool> waiting{true};
    std::int64_t start = 0, end = 0;
    std::thread waiter([&] {
        start = MonotonicNanoseconds();
        WaitUntil(start + 200'000'000);  // long beside the 2 ms between signals, however loaded
        end = MonotonicNanoseconds();
        waiting = false;
    });
    int signals = 0;
    for (; waiting; ++signals) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        SleepMs(2);
    }
    waiter.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GT(signals, 5);
    EXPECT_GE(end - start, 200'000'000);
    // A deadline already passed returns rather than waiting for ever.
    WaitUntil(MonotonicNanoseconds() - 1'000'000'000);
    WaitUntil(0);
}

TEST(ThreadTest, AThreadThatCannotStartSkipsTheRoutineSaysSoAndTheProgramGoesOn) {
    // In a fresh child (no stacks cached from earlier threads), with the address
    // space capped so that no new thread stack fits. The user is told once, on stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The text tables made first, as a running program has them: AddressSanitizer's
            // allocator ends the process where a plain one would throw.
            (void)GbkToUtf8("\xB0\xA1");
            // Threads of this process now: a thread made, run or not yet, is one more
            // while it lives, and has counted itself in ran before it ends.
            auto threads = [] {
                std::size_t count = 0;
                for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists() ? 1 : 0;
                return count;
            };
            const std::size_t threadsBefore = threads();
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            const rlimit unlimited = limit;
            std::ifstream statm("/proc/self/statm");
            long pages = 0;
            statm >> pages;
            limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64 << 10);
            setrlimit(RLIMIT_AS, &limit);
            static std::atomic<int> ran{0};
            StartThread([](std::int32_t) -> std::uint32_t { return static_cast<std::uint32_t>(++ran); }, 0);
            StartThread([](std::int32_t) -> std::uint32_t { return static_cast<std::uint32_t>(++ran); }, 0);
            setrlimit(RLIMIT_AS, &unlimited);
            const std::size_t threadsAfter = threads();  // counted before ran is read
            std::_Exit(threadsAfter == threadsBefore && ran == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "^Tavrel: [^\n]*\n$");
}

// ---- Files ------------------------------------------------------------------
// What only a POSIX file system has: pipes, devices, links, modes, owners. The
// cases every backend shares are in the contract suite.

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tavrel_x11_files_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override {
        std::system(("chattr -i '" + folder.string() + "' 2>/dev/null").c_str());
        chmod(folder.c_str(), 0700);
        std::filesystem::remove_all(folder);
    }
    static std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
    static std::string Text(const std::filesystem::path& path) {
        const FileRead read = ReadWholeFile(path, 1 << 30);
        return read.problem == FileProblem::NoProblem ? std::string(read.bytes.begin(), read.bytes.end()) : "<failed>";
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path folder;
};

// Pipes and devices are turned away before any read: a pipe with no writer, and
// endless devices (also behind a link named like a script), never block or fill memory.
TEST_F(FileTest, PipesAndDevicesAreRefusedAtOnce) {
    const auto fifo = folder / "fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "x.txt");
    const std::filesystem::path paths[] = {fifo, "/dev/zero", "/dev/urandom", folder / "x.txt", folder};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadWholeFile(path, 1 << 30).problem, FileProblem::NotRegular);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_EQ(WriteWholeFile(fifo, Bytes("x")), FileProblem::NotRegular);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(WriteWholeFile(folder / "x.txt", Bytes("x")), FileProblem::NotRegular);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "x.txt"));
}

// A pipe is told apart before it is opened: a writer waiting on it is not let through.
TEST_F(FileTest, APipesWaitingWriterIsNotReleased) {
    const auto fifo = folder / "waiting.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) _exit(open(fifo.c_str(), O_WRONLY) >= 0 ? 0 : 1);  // blocks until a reader opens
    // Where the kernel holds the writer: a reader's open wakes it before that open returns.
    auto waitingInOpen = [&] {
        std::ifstream in("/proc/" + std::to_string(writer) + "/wchan");
        std::string where;
        std::getline(in, where);
        return where == "wait_for_partner";
    };
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!waitingInOpen() && Clock::now() < end) SleepMs(5);
    ASSERT_TRUE(waitingInOpen()) << "the writer never waited in its open";
    EXPECT_EQ(ReadWholeFile(fifo, 1 << 30).problem, FileProblem::NotRegular);
    EXPECT_TRUE(waitingInOpen()) << "reading the pipe's name opened it";
    // A reader does release it: the check above would have seen one.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int status = -1;
    waitpid(writer, &status, 0);
    if (reader >= 0) close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileTest, FilesOfNoStatedSizeReadToTheirEndAndUnreadableOnesFail) {
    EXPECT_TRUE(Text("/proc/self/status").starts_with("Name:"));  // fstat says 0 bytes
    EXPECT_EQ(ReadWholeFile("/proc/self/status", 10).problem, FileProblem::TooLarge);
    EXPECT_EQ(ReadWholeFile("/proc/self/mem", 1 << 30).problem, FileProblem::Failed);  // opens, reading fails
}

// A sparse file far larger than memory is refused by its size, without reading.
TEST_F(FileTest, AFileLargerThanMemoryIsRefusedByItsSize) {
    const auto path = folder / "huge.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, std::int64_t{64} << 30), 0);
    close(fd);
    const FileRead read = ReadWholeFile(path, std::uint64_t{64} << 20);
    EXPECT_EQ(read.problem, FileProblem::TooLarge);
    EXPECT_EQ(read.size, std::uint64_t{64} << 30);
}

// Saving through a link replaces the file it names; the links stay links.
TEST_F(FileTest, SavingThroughSymbolicLinksReplacesTheFileTheyName) {
    std::filesystem::create_directory(folder / "real");
    ASSERT_EQ(WriteWholeFile(folder / "real" / "script.txt", Bytes("old")), FileProblem::NoProblem);
    std::filesystem::create_symlink("real/script.txt", folder / "link.txt");  // relative
    std::filesystem::create_symlink(folder / "link.txt", folder / "chain.txt");  // absolute, to a link
    ASSERT_EQ(WriteWholeFile(folder / "chain.txt", Bytes("new")), FileProblem::NoProblem);
    EXPECT_EQ(Text(folder / "real" / "script.txt"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "chain.txt"));
    // A dangling link makes the file it names.
    std::filesystem::create_symlink("real/made.txt", folder / "dangling.txt");
    ASSERT_EQ(WriteWholeFile(folder / "dangling.txt", Bytes("made")), FileProblem::NoProblem);
    EXPECT_EQ(Text(folder / "real" / "made.txt"), "made");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.txt"));
    // A loop of links is refused.
    std::filesystem::create_symlink("loop.txt", folder / "loop.txt");
    EXPECT_NE(WriteWholeFile(folder / "loop.txt", Bytes("x")), FileProblem::NoProblem);
    EXPECT_EQ(Names(), (std::vector<std::string>{"chain.txt", "dangling.txt", "link.txt", "loop.txt", "real"}));
}

// Saves with unnamed files, and with named temporaries as on file systems without them.
class SaveWayTest : public FileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FileTest::SetUp();
        UseNamedTemporaries(GetParam());
    }
    void TearDown() override {
        UseNamedTemporaries(false);
        FileTest::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Ways, SaveWayTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "UnnamedFile"; });

// A replaced file keeps its mode; a new one gets the mode the user's umask gives.
TEST_P(SaveWayTest, ModesFollowTheOldFileOrTheUmask) {
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    for (const Case c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{0, 0666}}) {
        const auto path = folder / ("new" + std::to_string(c.umask) + ".txt");
        const mode_t before = umask(c.umask);
        const FileProblem problem = WriteWholeFile(path, Bytes("x"));
        umask(before);
        ASSERT_EQ(problem, FileProblem::NoProblem);
        EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<std::filesystem::perms>(c.expected))
            << "umask " << c.umask;
    }
    const auto kept = folder / "kept.txt";
    ASSERT_EQ(WriteWholeFile(kept, Bytes("old")), FileProblem::NoProblem);
    ASSERT_EQ(chmod(kept.c_str(), 0751), 0);
    ASSERT_EQ(WriteWholeFile(kept, Bytes("new")), FileProblem::NoProblem);
    EXPECT_EQ(std::filesystem::status(kept).permissions(), static_cast<std::filesystem::perms>(0751));
    EXPECT_EQ(Names().size(), 5u) << "no temporary is left";
}

// A temporary no one else may read until it is complete: made 0600, given its
// final mode only once every byte is in it.
TEST_P(SaveWayTest, ATemporaryIsPrivateUntilComplete) {
    const auto path = folder / "script.txt";
    ASSERT_EQ(WriteWholeFile(path, Bytes("old")), FileProblem::NoProblem);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const std::vector<unsigned char> fresh(32 << 20, 'n');
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteWholeFile(path, fresh), FileProblem::NoProblem);
        saving = false;
    });
    int seen = 0;
    while (saving) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            struct stat st {};
            if (entry.path() == path || lstat(entry.path().c_str(), &st) != 0) continue;
            ++seen;
            if ((st.st_mode & 077) != 0) {
                EXPECT_EQ(static_cast<std::size_t>(st.st_size), fresh.size())
                    << entry.path().filename() << " is readable by others with " << st.st_size << " bytes in it";
            }
        }
    }
    saver.join();
    std::printf("temporaries seen while saving: %d\n", seen);
    EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<std::filesystem::perms>(0644));
    EXPECT_EQ(Names(), std::vector<std::string>{"script.txt"});
}

TEST_F(FileTest, RootKeepsTheOwnerAndGroupOfAReplacedFile) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const auto path = folder / "theirs.txt";
    ASSERT_EQ(WriteWholeFile(path, Bytes("old")), FileProblem::NoProblem);
    ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);  // set-group-id survives the change of owner
    ASSERT_EQ(WriteWholeFile(path, Bytes("new")), FileProblem::NoProblem);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// A writable file in a folder that allows no new file: refused with that reason, kept as it was.
TEST_F(FileTest, AFolderThatAllowsNoNewFileIsTheReasonGiven) {
    const auto path = folder / "script.txt";
    ASSERT_EQ(WriteWholeFile(path, Bytes("old")), FileProblem::NoProblem);
    // Root passes every permission check; an immutable folder stops root too.
    const bool locked = geteuid() == 0 ? std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) == 0
                                       : chmod(folder.c_str(), 0555) == 0;
    if (!locked) GTEST_SKIP() << "chattr +i is not available here";
    EXPECT_EQ(WriteWholeFile(path, Bytes("new")), FileProblem::FolderReadOnly);
    EXPECT_EQ(Text(path), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"script.txt"});
}

// A process killed while saving leaves the old or the new file, and nothing beside it after the next save.
TEST_F(FileTest, ASaveCutOffByAKillLeavesNothingBehind) {
    const auto path = folder / "script.txt";
    ASSERT_EQ(WriteWholeFile(path, Bytes("old")), FileProblem::NoProblem);
    const std::vector<unsigned char> fresh(32 << 20, 'n');
    for (const int delayMs : {0, 5, 20, 80}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) WriteWholeFile(path, fresh);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string text = Text(path);
        EXPECT_TRUE(text == "old" || text == std::string(fresh.begin(), fresh.end())) << text.size() << " bytes";
    }
    ASSERT_EQ(WriteWholeFile(path, Bytes("last")), FileProblem::NoProblem);
    EXPECT_EQ(Names(), std::vector<std::string>{"script.txt"});
}

// Sets a file's (or link's) times to days ago.
void Age(const std::filesystem::path& path, int days) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= days * 24 * 3600;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// What only a POSIX folder holds beside the leftovers the contract sweeps: a
// link of the temporaries' shape, and another user's temporary, stay.
TEST_F(FileTest, LinksAndOtherUsersLeftoversStay) {
    struct Entry {
        const char* name;
        enum { Own, Link, Nobodys } kind;
        bool removed;
    };
    std::vector<Entry> entries = {
        {".tavrel-0123456789abcdef.tmp", Entry::Own, true},
        {".tavrel-1111111111111111.tmp", Entry::Link, false},
    };
    if (geteuid() == 0) entries.push_back({".tavrel-2222222222222222.tmp", Entry::Nobodys, false});
    std::vector<std::string> kept = {"other.txt", "script.txt"};
    std::ofstream(folder / "other.txt") << "other";
    for (const Entry& e : entries) {
        const auto path = folder / e.name;
        if (e.kind == Entry::Link) {
            std::filesystem::create_symlink("other.txt", path);
        } else {
            std::ofstream(path) << "left";
        }
        if (e.kind == Entry::Nobodys) {
            ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
        }
        Age(path, 2);
        if (!e.removed) kept.push_back(e.name);
    }
    ASSERT_EQ(WriteWholeFile(folder / "script.txt", Bytes("saved")), FileProblem::NoProblem);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(), kept);
}

// The live temporary of a save in another pid namespace (another container
// sharing the folder) is not taken for a crashed one: named as that save names
// it, by its process number there, which names no process here.
TEST_F(FileTest, ALiveTemporaryOfAnotherPidNamespaceStays) {
    // The process that makes the files there gets a number that names no process here.
    pid_t unused = 30000;
    while (unused > 300 && (kill(unused, 0) == 0 || errno != ESRCH)) --unused;
    const std::string script =
        "echo $(($2 - 1)) >/proc/sys/kernel/ns_last_pid; "
        "sh -c 'touch \"$0/.tavrel-$$-1\" \"$0/.tavrel-fedcba9876543210.tmp\"; exec sleep 60' \"$1\"";
    const std::string number = std::to_string(unused);
    const char* argv[] = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c", script.c_str(),
                          "sh", folder.c_str(), number.c_str(), nullptr};
    pid_t unshare = 0;
    ASSERT_EQ(posix_spawnp(&unshare, "unshare", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    std::string theirs;
    for (int i = 0; i < 200 && theirs.empty(); ++i) {
        SleepMs(50);
        for (const std::string& name : Names()) {
            if (name.ends_with("-1")) theirs = name;
        }
    }
    if (theirs.empty()) {
        kill(unshare, SIGKILL);
        waitpid(unshare, nullptr, 0);
        GTEST_SKIP() << "no second pid namespace here (unshare --pid needs privilege)";
    }
    const pid_t there = std::atoi(theirs.c_str() + 8);
    std::printf("the other namespace's save is process %d there; here that number %s\n", there,
                kill(there, 0) == 0 || errno != ESRCH ? "is taken" : "names no process");
    ASSERT_EQ(WriteWholeFile(folder / "script.txt", Bytes("saved")), FileProblem::NoProblem);
    kill(unshare, SIGKILL);
    waitpid(unshare, nullptr, 0);
    std::vector<std::string> kept = {".tavrel-fedcba9876543210.tmp", theirs, "script.txt"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(), kept);
}

// In a sticky folder anyone may write to (/tmp), a link is followed only where
// the kernel follows one: the caller's own, or the folder owner's. Another
// user's link, even one that leads nowhere yet, is refused and nothing changes.
TEST_F(FileTest, LinksInASharedStickyFolderAreFollowedOnlyWhereTheKernelWould) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
    std::filesystem::create_directory(folder / "real");
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool dangling, followed;
    };
    const Case cases[] = {
        {"another user's link in root's /tmp", 01777, 0, 65534, false, false},
        {"another user's dangling link in root's /tmp", 01777, 0, 65534, true, false},
        {"the caller's own link", 01777, 0, 0, false, true},
        {"the folder owner's link", 01777, 65534, 65534, true, true},
        {"a folder that is not sticky", 0777, 0, 65534, false, true},
        {"a sticky folder only its owner may write to", 01755, 0, 65534, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shared = folder / ("shared" + std::to_string(++n));
        const auto real = folder / "real" / ("script" + std::to_string(n) + ".txt");
        std::filesystem::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        if (!c.dangling) std::ofstream(real) << "old";
        std::filesystem::create_symlink(real, shared / "link.txt");
        ASSERT_EQ(lchown((shared / "link.txt").c_str(), c.linkOwner, c.linkOwner), 0);
        const FileProblem problem = WriteWholeFile(shared / "link.txt", Bytes("new"));
        EXPECT_EQ(problem, c.followed ? FileProblem::NoProblem : FileProblem::LinkRefused);
        if (c.followed) {
            EXPECT_EQ(Text(real), "new");
        } else if (c.dangling) {
            EXPECT_FALSE(std::filesystem::exists(real)) << "a file was made where the link leads";
        } else {
            EXPECT_EQ(Text(real), "old");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(shared / "link.txt"));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
    }
}

// The owner and mode a replaced file passes on come from that very file,
// opened without following links, never from a second look at its name: a
// user who swaps the name between a file of their own and a link to a
// set-user-id program of root's gets neither that program replaced nor a
// set-user-id file of root's holding the script.
TEST_F(FileTest, TheReplacedFilesOwnerAndModeComeFromThatVeryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "the swap needs a second user";
    const auto shared = folder / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const auto program = folder / "program";
    std::ofstream(program) << "program";
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // nobody may reach the program, as in /usr/bin
    const auto name = shared / "script.txt";
    std::ofstream(name) << "theirs";
    ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
    // Made before the fork: the child only makes system calls.
    const std::string link = (shared / "l").string(), file = (shared / "f").string();
    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        for (;;) {
            unlink(link.c_str());
            (void)!symlink(program.c_str(), link.c_str());
            rename(link.c_str(), name.c_str());
            close(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
            rename(file.c_str(), name.c_str());
        }
    }
    int saved = 0, refused = 0, setId = 0;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        const FileProblem problem = WriteWholeFile(name, Bytes("script"));
        (problem == FileProblem::NoProblem ? saved : refused)++;
        EXPECT_TRUE(problem == FileProblem::NoProblem || problem == FileProblem::LinkRefused)
            << static_cast<int>(problem);
        struct stat st {};
        if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_ISUID) != 0) ++setId;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    std::printf("%d saves over the other user's file, %d refused at their link\n", saved, refused);
    EXPECT_EQ(setId, 0) << "a set-user-id file held the script";
    EXPECT_EQ(Text(program), "program");
    EXPECT_EQ(std::filesystem::status(program).permissions(), static_cast<std::filesystem::perms>(04755));
}

TEST(ProgramTest, DirectoryIsTheExecutablesFolder) {
    EXPECT_EQ(std::filesystem::canonical(ProgramDirectory()), std::filesystem::canonical(TEST_BINARY_DIR));
    EXPECT_EQ(ProgramDirectory().back() == '/', ProgramDirectory() == "/");
}

// ---- Text conversion --------------------------------------------------------

TEST(TextTest, GbkAndUtf8Convert) {
    EXPECT_EQ(GbkToUtf8("\xD7\xF3\xBC\xFC a\x80"), "\xE5\xB7\xA6\xE9\x94\xAE a\xE2\x82\xAC");  // 左键 a€
    EXPECT_EQ(Utf8ToGbk("\xE5\xB7\xA6 \xF0\x9F\x98\x80 \xC3"), "\xD7\xF3 ? ?");  // 左, an emoji, a broken byte
    // Bytes that start no GBK character are kept apart, not dropped, and come back.
    for (std::string_view gbk : {"\x81\x30", "\xFF", "a\xB0", "\xAA\xA1"}) {
        const std::string utf8 = GbkToUtf8(gbk);
        EXPECT_GE(utf8.size(), gbk.size());
        EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    }
}

// A path in a message keeps every character, also those GBK cannot hold.
TEST(TextTest, PathsInMessagesKeepEveryCharacter) {
    const std::string paths[] = {
        "/tmp/\xE8\x84\x9A\xE6\x9C\xAC.txt",                              // 脚本, in GBK
        "/home/\xE0\xB8\x81\xE0\xB8\xB2/\xF0\x9F\x98\x80 \xC3\xA9\xC3\x9F.txt",  // Thai, an emoji, é, ß
        "/tmp/\xE2\x82\xAC\xE2\x80\x94?.txt",                             // €, a dash, a question mark
    };
    for (const std::string& path : paths) {
        const std::string text = PathToText(path);
        EXPECT_EQ(MessageToUtf8("\xCE\xDE\xB7\xA8\xA3\xBA" + text + "\r\n"), "\xE6\x97\xA0\xE6\xB3\x95\xEF\xBC\x9A" + path + "\r\n");
        EXPECT_EQ(text.find('?') != std::string::npos, path.find('?') != std::string::npos) << path;
    }
    // Script text is never read as a path: a GB18030 four-byte sequence in it stays four bytes.
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8("\x81\x30\x81\x30")), "\x81\x30\x81\x30");
}

// ---- The window ---------------------------------------------------------------

enum : std::int32_t { TestLabel, TestLine, TestButton, TestScript };

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const ControlSpec controls[] = {
            {ControlKind::Label, "label", 6, 6, 100, 24, "\xD1\xD3\xCA\xB1"},
            {ControlKind::LineEdit, "line", 6, 36, 100, 24, "1000"},
            {ControlKind::Button, "button", 6, 66, 100, 30, "OK"},
            {ControlKind::ScriptEdit, "script", 110, 6, 180, 200, ""},
        };
        static const WindowSpec spec{600, 100, 300, 220, "Backend test", controls};
        created = CreateMainWindow(spec);
    }
    void SetUp() override { ASSERT_TRUE(created); }
    // Runs the FLTK loop on this thread until done() holds or two seconds pass.
    static void LoopUntil(const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (!done() && Clock::now() < end) Fl::wait(0.01);
    }
    static Fl_Text_Editor* Script() {
        Fl_Window* window = Fl::first_window();
        for (int i = 0; window != nullptr && i < window->children(); ++i) {
            if (window->child(i)->user_data() == reinterpret_cast<void*>(TestScript)) {
                return static_cast<Fl_Text_Editor*>(window->child(i));
            }
        }
        return nullptr;
    }
    static inline bool created = false;
};

// The labels of every window but the main one, gathered from inside while a message is shown, which is then closed.
std::string gShownLabels;
void ReadAndCloseMessage(void*) {
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        if (window->label() == nullptr || std::string_view(window->label()) != "Tavrel") continue;
        for (int i = 0; i < window->children(); ++i) {
            if (window->child(i)->label() != nullptr) gShownLabels += std::string(window->child(i)->label()) + "\n";
        }
        window->hide();
        return;
    }
    Fl::repeat_timeout(0.05, ReadAndCloseMessage);
}

TEST_F(WindowTest, AMessageShowsAPathWhole) {
    const std::string path = "/tmp/\xE0\xB8\x81\xF0\x9F\x98\x80 \xE8\x84\x9A\xE6\x9C\xAC.txt";  // Thai, an emoji, 脚本
    gShownLabels.clear();
    Fl::add_timeout(0.05, ReadAndCloseMessage);
    ShowMessage("\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xBD\xC5\xB1\xBE\xA3\xBA" + PathToText(path));  // 无法读入脚本：
    EXPECT_NE(gShownLabels.find("\xE6\x97\xA0\xE6\xB3\x95\xE8\xAF\xBB\xE5\x85\xA5\xE8\x84\x9A\xE6\x9C\xAC\xEF\xBC\x9A" + path),
              std::string::npos)
        << gShownLabels;
}

// The widget shows "\r\n" as a line break and a lone LF not as one (the bytes
// themselves come back exactly: the contract suite proves that).
TEST_F(WindowTest, OnlyACarriageReturnAndLineFeedShowAsALineBreak) {
    SetEditBoxText(TestScript, "a\r\nb\nc");
    ASSERT_NE(Script(), nullptr);
    EXPECT_EQ(Script()->buffer()->count_lines(0, Script()->buffer()->length()), 1);
    EXPECT_EQ(EditBoxText(TestScript), "a\r\nb\nc");
}

TEST_F(WindowTest, AppendFromAWorkerGoesAfterTheLastByte) {
    SetEditBoxText(TestScript, "first\r\n");
    Fl_Text_Editor* editor = Script();
    ASSERT_NE(editor, nullptr);
    editor->insert_position(0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        AppendToEditBox(TestScript, "second\r\n");
        AppendToEditBox(TestScript, "\xD3\xD2\r\n");
        done = true;
    });
    LoopUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(EditBoxText(TestScript), "first\r\nsecond\r\n\xD3\xD2\r\n");
    EXPECT_EQ(editor->insert_position(), editor->buffer()->length());
}

std::atomic<int> gTicks{0};

TEST_F(WindowTest, DelayOnTheUiThreadKeepsTheLoopRunningAndLastsItsTime) {
    StartPeriodicTimer(5, [] { ++gTicks; });
    std::atomic<bool> stop{false};
    // Events arriving for the window meanwhile must not cut the wait short.
    std::thread mover([&] {
        Display* d = XOpenDisplay(nullptr);
        for (int i = 0; !stop; ++i) {
            MovePointer(d, 650 + i % 50, 150);
            SleepMs(3);
        }
        XCloseDisplay(d);
    });
    const int before = gTicks;
    const auto start = Clock::now();
    PreciseDelay(500, DelayMilliseconds);  // long beside the 5 ms timer, however loaded the machine
    const auto took = ElapsedMs(start);
    stop = true;
    mover.join();
    EXPECT_GE(took, 500);
    EXPECT_GT(gTicks - before, 0);
}

}  // namespace

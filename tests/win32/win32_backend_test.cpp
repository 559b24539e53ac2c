// The Win32 backend against the real system (under Wine): keys, pointer,
// clicks, timers, threads, files and the main window.
#ifndef _WIN32
#error "win32_backend_test.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "services/precise_delay.h"
#include "tests/app_events.h"
#include "tests/win32/win32_test_util.h"

namespace tavrel {

namespace {

using test::gTarget;
using test::MouseRecord;
using test::PumpFor;
using test::PumpUntil;

TEST(Win32Pointer, CursorPositionReadsBackWhereTheCursorWasPut) {
    const POINT points[] = {{10, 10}, {640, 400}, {1279, 799}, {0, 0}};
    for (const POINT& p : points) {
        ASSERT_TRUE(SetCursorPos(p.x, p.y));
        const ScreenPoint read = CursorPosition();
        EXPECT_EQ(read.x, p.x);
        EXPECT_EQ(read.y, p.y);
    }
}

class Win32Clicks : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(test::CreateTarget(200, 150, 400, 300), nullptr);
        PumpFor(200);
    }
    static void TearDownTestSuite() {
        DestroyWindow(gTarget.window);
        gTarget.window = nullptr;
    }
};

// What the system answers about a click, played where Wine answers otherwise
// than Windows: a SendInput that inserts fewer events, and integrity levels.
struct ClickAnswers {
    UINT shortBy = 0;      // events the stand-in SendInput claims it left out (it sends them all)
    DWORD ours = 0;        // our integrity level
    DWORD theirs = 0;      // that of the target window's process
};
ClickAnswers gAnswers;

UINT WINAPI ShortSendInput(UINT count, LPINPUT inputs, int size) {
    const UINT sent = SendInput(count, inputs, size);
    return sent - std::min(sent, gAnswers.shortBy);
}

DWORD StandInIntegrity(HWND window) {
    if (window == nullptr) return gAnswers.ours;
    return window == gTarget.window || IsChild(gTarget.window, window) ? gAnswers.theirs : gAnswers.ours;
}

// ClickAt is false when the system kept the click from its target: fewer
// events inserted than given, or a target above our integrity level (where
// Windows drops input without a word). The click is made all the same.
TEST_F(Win32Clicks, ClickAtSaysWhenTheSystemKeepsTheClickFromItsTarget) {
    constexpr DWORD Medium = SECURITY_MANDATORY_MEDIUM_RID, High = SECURITY_MANDATORY_HIGH_RID;
    struct Case {
        const char* what;
        ClickAnswers answers;
        std::int32_t kind;
        bool landed;
    };
    const Case cases[] = {
        {"all inserted, same level", {0, Medium, Medium}, ClickLeft, true},
        {"one event of two left out", {1, Medium, Medium}, ClickLeft, false},
        {"one event of four left out", {1, Medium, Medium}, ClickRightTwice, false},
        {"none inserted", {4, Medium, Medium}, ClickRight, false},
        {"target elevated, Tavrel not", {0, Medium, High}, ClickLeft, false},
        {"target at system level", {0, High, SECURITY_MANDATORY_SYSTEM_RID}, ClickRight, false},
        {"both elevated", {0, High, High}, ClickLeft, true},
        {"target below Tavrel", {0, High, Medium}, ClickLeft, true},
        {"target's level unreadable", {0, Medium, 0}, ClickLeft, true},
        {"our level unreadable", {0, 0, High}, ClickLeft, true},
    };
    UseClickStandIns(ShortSendInput, StandInIntegrity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gAnswers = c.answers;
        gTarget.log.clear();
        EXPECT_EQ(ClickAt(320, 240, c.kind), c.landed);
        const std::size_t events = c.kind == ClickRightTwice ? 4 : 2;
        EXPECT_TRUE(PumpUntil([&] { return gTarget.log.size() >= events; }, 3000)) << "the click was not made";
        EXPECT_EQ(CursorPosition().x, 320);
    }
    UseClickStandIns(nullptr, nullptr);
    // The system's own answers: under Wine the target is this process, at our level.
    gTarget.log.clear();
    EXPECT_TRUE(ClickAt(330, 250, ClickLeft));
    EXPECT_TRUE(PumpUntil([] { return gTarget.log.size() >= 2; }, 3000));
    EXPECT_NE(WindowIntegrity(nullptr), 0u) << "our own integrity level is always readable";
    EXPECT_EQ(WindowIntegrity(gTarget.window), WindowIntegrity(nullptr));
}

std::atomic<int> gTicks{0};
std::atomic<DWORD> gTickThread{0};
void CountTick() {
    gTickThread.store(GetCurrentThreadId());
    ++gTicks;
}
void IgnoreTick() {}

TEST(Win32Timers, PeriodicTimerRunsOnTheCallingThreadsLoop) {
    gTicks = 0;
    StartPeriodicTimer(10, CountTick);
    EXPECT_TRUE(PumpUntil([] { return gTicks.load() >= 5; }, 3000));
    EXPECT_EQ(gTickThread.load(), GetCurrentThreadId());
    StartPeriodicTimer(10, IgnoreTick);
}

// The poll's own loop: ticks counted for a second, then the loop is ended.
struct LoopTicks {
    std::atomic<int> ticks{0};
    std::int64_t first = 0;
};
LoopTicks gLoopTicks;
void CountForASecond() {
    const std::int64_t now = MonotonicNanoseconds();
    if (gLoopTicks.ticks++ == 0) gLoopTicks.first = now;
    if (now - gLoopTicks.first >= 1'000'000'000) {
        StartPeriodicTimer(10, IgnoreTick);
        PostQuitMessage(0);
    }
}

TEST(Win32Timers, TheMessageLoopRunsThePollEveryTenMilliseconds) {
    gLoopTicks.ticks = 0;
    StartPeriodicTimer(10, CountForASecond);
    RunMessageLoop();
    // The loop runs the poll, and one timer only: two at once would tick about two
    // hundred times. A loaded machine only drops ticks; the period achieved is a
    // benchmark figure.
    EXPECT_GT(gLoopTicks.ticks.load(), 1);
    EXPECT_LE(gLoopTicks.ticks.load(), 150);
}

// A message box runs a loop of its own: the poll must go on inside it.
struct BoxProbe {
    std::atomic<int> ticksWhileOpen{-1};
};
BoxProbe gBoxProbe;

DWORD WINAPI CloseBoxLater(LPVOID) {
    HWND box = nullptr;
    for (int i = 0; i < 500 && box == nullptr; ++i) {
        box = FindWindowW(L"#32770", L"TavrelPollProbe");
        if (box == nullptr) Sleep(10);
    }
    if (box == nullptr) return 1;
    // Waits for a few ticks rather than counting them in a fixed time.
    const int before = gTicks.load();
    for (int i = 0; i < 1000 && gTicks.load() - before < 5; ++i) Sleep(10);
    gBoxProbe.ticksWhileOpen.store(gTicks.load() - before);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

TEST(Win32Timers, ThePollGoesOnInsideAMessageBox) {
    gTicks = 0;
    StartPeriodicTimer(10, CountTick);
    HANDLE closer = CreateThread(nullptr, 0, CloseBoxLater, nullptr, 0, nullptr);
    MessageBoxW(nullptr, L"probe", L"TavrelPollProbe", MB_OK);
    WaitForSingleObject(closer, 10000);
    CloseHandle(closer);
    StartPeriodicTimer(10, IgnoreTick);
    EXPECT_GE(gBoxProbe.ticksWhileOpen.load(), 5);
}

// What the power-throttling opt-out asked, as ControlMask values; masks naming a refused flag fail.
struct ThrottlingCalls {
    std::vector<ULONG> asked;
    ULONG refused = 0;
    bool wellFormed = true;
};
ThrottlingCalls gThrottling;

BOOL WINAPI RecordThrottling(HANDLE process, PROCESS_INFORMATION_CLASS kind, LPVOID information, DWORD size) {
    const auto* state = static_cast<const PROCESS_POWER_THROTTLING_STATE*>(information);
    gThrottling.asked.push_back(state->ControlMask);
    gThrottling.wellFormed = gThrottling.wellFormed && process == GetCurrentProcess() &&
                             kind == ProcessPowerThrottling && size == sizeof *state &&
                             state->Version == PROCESS_POWER_THROTTLING_CURRENT_VERSION && state->StateMask == 0;
    return (state->ControlMask & gThrottling.refused) == 0;
}

// Execution speed and timer resolution kept while hidden where the system takes
// both (Windows 11), the speed alone where it knows only that (Windows 10), and
// nothing lost where it takes neither (Wine, older systems).
TEST(Win32Timers, PowerThrottlingIsTurnedOffForWhatTheSystemTakes) {
    constexpr ULONG Speed = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
    constexpr ULONG Timers = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    EXPECT_EQ(Speed | Timers, 0x5u);
    struct Case {
        const char* system;
        ULONG refused, taken;
        std::vector<ULONG> asked;
    };
    const Case cases[] = {
        {"takes both", 0, Speed | Timers, {Speed | Timers}},
        {"refuses the timer flag", Timers, Speed, {Speed | Timers, Speed}},
        {"refuses both", Speed | Timers, 0, {Speed | Timers, Speed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        gThrottling = {{}, c.refused, true};
        EXPECT_EQ(OptOutOfPowerThrottling(RecordThrottling), c.taken);
        EXPECT_EQ(gThrottling.asked, c.asked);
        EXPECT_TRUE(gThrottling.wellFormed);
    }
    EXPECT_EQ(OptOutOfPowerThrottling(nullptr), 0u) << "a system without the call";
    // This system's own answer (Wine refuses): the timers work on as before.
    OptOutOfPowerThrottling();
    const std::int64_t deadline = MonotonicNanoseconds() + 20'000'000;
    WaitUntil(deadline);
    EXPECT_GE(MonotonicNanoseconds(), deadline);
}

TEST(Win32Soak, HundredThousandDelaysLeaveNoHandleOpen) {
    DWORD before = 0, after = 0;
    PreciseDelay(1, DelayMicroseconds);  // anything made once at first use is made now
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    for (int i = 0; i < 100000; ++i) PreciseDelay(1, DelayMicroseconds);
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_LE(after, before + 2);  // a stray handle of Wine's own may come and go, a leak is 100,000
}

class Win32Files : public testing::Test {
protected:
    void SetUp() override { folder = test::MakeTempFolder(L"tavrel_files"); }
    void TearDown() override {
        for (const std::wstring& name : test::FolderEntries(folder)) {
            const std::wstring full = folder + L"\\" + name;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(full.c_str())) RemoveDirectoryW(full.c_str());
        }
        RemoveDirectoryW(folder.c_str());
    }
    // The contract's paths are UTF-8.
    std::string In(const std::wstring& name) const { return test::Utf8(folder + L"\\" + name); }
    std::wstring folder;
};

// What only Windows has: attributes and replacement through ReplaceFileW, files
// held by other programs, paths beyond MAX_PATH. The cases every backend shares
// are in the contract suite.

std::string ReadText(const std::string& path) {
    const FileRead read = ReadWholeFile(path, 1 << 30);
    return read.problem == FileProblem::NoProblem ? std::string(read.bytes.begin(), read.bytes.end()) : "<failed>";
}

std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(Win32Files, ReplacingKeepsTheFilesAttributes) {
    const auto file = In(L"\u811a\u672c.txt");  // 脚本.txt
    ASSERT_EQ(WriteWholeFile(file, Bytes("old")), FileProblem::NoProblem);
    ASSERT_TRUE(SetFileAttributesW(test::Wide(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(WriteWholeFile(file, Bytes("new")), FileProblem::NoProblem);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(test::FolderEntries(folder).size(), 1u);
    // Wine's ReplaceFileW moves the new file over the old one and keeps none of its attributes.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine's ReplaceFileW does not keep attributes";
    }
    EXPECT_NE(GetFileAttributesW(test::Wide(file).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A file held by another program for a moment (a scanner, an indexer) is replaced once it is let go;
// one held for good is named as in use and kept.
TEST_F(Win32Files, AFileHeldForAMomentIsReplacedOnceLetGo) {
    const auto held = In(L"held.txt");
    ASSERT_EQ(WriteWholeFile(held, Bytes("old")), FileProblem::NoProblem);
    HANDLE other = CreateFileW(test::Wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::thread release([other] {
        Sleep(300);
        CloseHandle(other);
    });
    EXPECT_EQ(WriteWholeFile(held, Bytes("new")), FileProblem::NoProblem);
    release.join();
    EXPECT_EQ(ReadText(held), "new");

    other = CreateFileW(test::Wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteWholeFile(held, Bytes("newer")), FileProblem::InUse);
    CloseHandle(other);
    EXPECT_EQ(ReadText(held), "new");
    EXPECT_EQ(test::FolderEntries(folder).size(), 1u);
}

TEST_F(Win32Files, PathsBeyondMaxPathSaveAndLoad) {
    std::wstring deep = folder;
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const std::string file = test::Utf8(deep + L"\\script.txt");
    ASSERT_EQ(WriteWholeFile(file, Bytes("deep")), FileProblem::NoProblem);
    ASSERT_EQ(WriteWholeFile(file, Bytes("deeper")), FileProblem::NoProblem);
    EXPECT_EQ(ReadText(file), "deeper");
    // Removed here: the fixture's clean-up does not go this deep.
    EXPECT_TRUE(DeleteFileW((L"\\\\?\\" + deep + L"\\script.txt").c_str()));
    while (deep.size() > folder.size()) {
        RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
        deep.resize(deep.rfind(L'\\'));
    }
}

// Makes link name a symbolic link to target: with CreateSymbolicLinkW where the
// system makes one, else (Wine, whose call makes nothing) with the host's ln.
bool MakeLink(const std::wstring& link, const std::wstring& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return false;
    char* unixLink = unixName(link.c_str());
    std::string relative = test::Utf8(target);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::wstring command = L"Z:\\bin\\ln -s " + test::Wide(relative) + L" " + test::Wide(unixLink);
    HeapFree(GetProcessHeap(), 0, unixLink);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION ln{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &ln)) return false;
    WaitForSingleObject(ln.hProcess, 10000);
    CloseHandle(ln.hProcess);
    CloseHandle(ln.hThread);
    return test::PumpUntil([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; }, 5000);
}

// Saving through a link replaces the file it names; the link stays a link.
TEST_F(Win32Files, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\real").c_str(), nullptr));
    const std::string real = In(L"real\\script.txt");
    ASSERT_EQ(WriteWholeFile(real, Bytes("old")), FileProblem::NoProblem);
    if (!MakeLink(folder + L"\\link.txt", L"real\\script.txt")) GTEST_SKIP() << "this system makes no symbolic links here";
    ASSERT_EQ(WriteWholeFile(In(L"link.txt"), Bytes("new")), FileProblem::NoProblem);
    EXPECT_EQ(ReadText(real), "new");
    // Still a link: what the file it names holds next is read through it.
    ASSERT_EQ(WriteWholeFile(real, Bytes("newer")), FileProblem::NoProblem);
    EXPECT_EQ(ReadText(In(L"link.txt")), "newer");
    EXPECT_EQ(test::FolderEntries(folder + L"\\real"), std::vector<std::wstring>{L"script.txt"});
    DeleteFileW((folder + L"\\real\\script.txt").c_str());
}

// Devices and pipes are no script files: refused at once instead of read for ever.
TEST_F(Win32Files, DevicesAndPipesAreRefused) {
    EXPECT_EQ(ReadWholeFile("NUL", 1 << 30).problem, FileProblem::NotRegular);
    const wchar_t* name = L"\\\\.\\pipe\\tavrel_files_test";
    HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadWholeFile(test::Utf8(name), 1 << 30).problem, FileProblem::NotRegular);
    CloseHandle(pipe);
}

// ReplaceFileW's failures half-way, which Wine never gives: the old file gone
// from its name (for _2, moved to another), the new content still under the
// temporary's. That temporary is never deleted: it takes the free name, or,
// when something else holds the name by then, it stays and is named.
struct HalfWay {
    DWORD error = 0;
    bool nameTaken = false;
};
HalfWay gHalfWay;

BOOL WINAPI ReplaceHalfWay(LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
    if (gHalfWay.error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        MoveFileW(replaced, (std::wstring(replaced) + L".replaced").c_str());
    } else {
        DeleteFileW(replaced);
    }
    if (gHalfWay.nameTaken) CreateDirectoryW(replaced, nullptr);
    SetLastError(gHalfWay.error);
    return FALSE;
}

TEST_F(Win32Files, AReplaceThatFailsHalfWayNeverLosesTheNewContent) {
    struct Case {
        const char* name;
        DWORD error;
        bool nameTaken;
    };
    const Case cases[] = {
        {"moved into the free name", ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},
        {"moved into the free name (_2)", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false},
        {"kept and named", ERROR_UNABLE_TO_MOVE_REPLACEMENT, true},
        {"kept and named (_2)", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = L"script" + std::to_wstring(++n) + L".txt";
        ASSERT_EQ(WriteWholeFile(In(name), Bytes("old")), FileProblem::NoProblem);
        gHalfWay = {c.error, c.nameTaken};
        UseReplaceFile(ReplaceHalfWay);
        std::string keptAt;
        const FileProblem problem = WriteWholeFile(In(name), Bytes("new"), &keptAt);
        UseReplaceFile(nullptr);
        if (!c.nameTaken) {
            EXPECT_EQ(problem, FileProblem::NoProblem);
            EXPECT_EQ(ReadText(In(name)), "new");
            continue;
        }
        EXPECT_EQ(problem, FileProblem::KeptAside);
        EXPECT_EQ(ReadText(keptAt), "new") << keptAt;
        const std::wstring kept = test::Wide(keptAt);
        EXPECT_EQ(kept.substr(0, kept.rfind(L'\\')), folder) << "kept beside the target, named as the user knows it";
    }
    // No temporary but the two kept ones is left.
    std::size_t temporaries = 0;
    for (const std::wstring& entry : test::FolderEntries(folder)) temporaries += entry.ends_with(L".tmp") ? 1 : 0;
    EXPECT_EQ(temporaries, 2u);
}

TEST(Win32Program, ProgramDirectoryHoldsThisExecutable) {
    const std::wstring folder = test::Wide(ProgramDirectory());
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder[1], L':');  // a drive's absolute path
    EXPECT_NE(folder.back(), L'\\');
    const std::wstring self = folder + L"\\" TAVREL_TEST_EXE_NAME;
    EXPECT_NE(GetFileAttributesW(self.c_str()), INVALID_FILE_ATTRIBUTES) << test::Utf8(self);
}

TEST(Win32Program, PathToTextGivesGbkAndMarksWhatGbkLacks) {
    EXPECT_EQ(PathToText("C:\\\xE8\x84\x9A\xE6\x9C\xAC.txt"), "C:\\\xBD\xC5\xB1\xBE.txt");  // 脚本, UTF-8 in
    EXPECT_EQ(PathToText("C:\\\xE0\xB8\x81.txt"), "C:\\?.txt");                        // Thai
}

// ---- The main window ------------------------------------------------------

const ControlSpec TestControls[] = {
    {ControlKind::Label, "label", 6, 6, 104, 24, "\xD1\xD3\xCA\xB1"},  // 延时
    {ControlKind::LineEdit, "line", 30, 38, 48, 24, "1000"},
    {ControlKind::Button, "button", 22, 70, 64, 32, "\xBC\xD3\xC8\xEB"},  // 加入
    {ControlKind::ScriptEdit, "script", 110, 6, 186, 232, ""},
};
constexpr std::int32_t LineBox = 1, TestButton = 2, TestScript = 3;
const WindowSpec TestWindow = {700, 60, 306, 317, "Tavrel \xB2\xE2\xCA\xD4", TestControls};  // 测试

// A main window that cannot be made says so: here the system refuses it (a
// hook that vetoes its creation), and the message box that follows is read.
LRESULT CALLBACK RefuseMainWindow(int code, WPARAM wParam, LPARAM lParam) {
    wchar_t name[64] = {};
    if (code == HCBT_CREATEWND && GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64) > 0 &&
        std::wstring_view(name) == L"TavrelMainWindow") {
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(Win32Startup, AMainWindowThatCannotBeMadeIsReported) {
    std::wstring shown;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < 1000 && !done; ++i) {
            if (HWND box = FindWindowW(L"#32770", L"Tavrel")) {
                wchar_t text[256] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 256);
                shown = text;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(10);
        }
    });
    HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseMainWindow, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const bool made = CreateMainWindow(TestWindow);
    UnhookWindowsHookEx(hook);
    done = true;
    reader.join();
    EXPECT_FALSE(made);
    EXPECT_EQ(shown, L"\u65e0\u6cd5\u521b\u5efa\u4e3b\u7a97\u53e3");  // 无法创建主窗口
}

class Win32Window : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CreateMainWindow(TestWindow));
        main = FindWindowW(L"TavrelMainWindow", L"Tavrel \u6d4b\u8bd5");
        ASSERT_NE(main, nullptr);
        PumpFor(100);
    }
    static HWND Control(std::int32_t index) { return GetDlgItem(main, 100 + index); }
    static inline HWND main = nullptr;
};

TEST_F(Win32Window, ClientAreaAndControlsSitWhereTheLayoutSays) {
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, TestWindow.width);
    EXPECT_EQ(client.bottom, TestWindow.height);
    for (std::size_t i = 0; i < std::size(TestControls); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        HWND control = Control(static_cast<std::int32_t>(i));
        ASSERT_NE(control, nullptr);
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, TestControls[i].x);
        EXPECT_EQ(r.top, TestControls[i].y);
        EXPECT_EQ(r.right - r.left, TestControls[i].width);
        EXPECT_EQ(r.bottom - r.top, TestControls[i].height);
    }
    wchar_t text[32] = {};
    SendMessageW(Control(TestButton), WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"\u52a0\u5165");
}

struct AppendJob {
    std::string text;
    HANDLE done;
};
DWORD WINAPI AppendFromWorker(LPVOID raw) {
    auto* job = static_cast<AppendJob*>(raw);
    AppendToEditBox(TestScript, job->text);
    SetEvent(job->done);
    return 0;
}

TEST_F(Win32Window, AppendFromAnyThreadGoesAfterTheLastByteAndMovesTheCaret) {
    SetEditBoxText(TestScript, "first\r\nsecond\r\n");
    HWND script = Control(TestScript);
    SendMessageW(script, EM_SETSEL, 2, 4);  // the user's selection elsewhere
    AppendJob job{"third\r\n", CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE worker = CreateThread(nullptr, 0, AppendFromWorker, &job, 0, nullptr);
    // The worker's call is served by this thread's messages.
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(job.done, 0) == WAIT_OBJECT_0; }, 5000));
    WaitForSingleObject(worker, 5000);
    CloseHandle(worker);
    CloseHandle(job.done);
    EXPECT_EQ(EditBoxText(TestScript), "first\r\nsecond\r\nthird\r\n");
    DWORD start = 0, end = 0;
    SendMessageW(script, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 22u);
    EXPECT_EQ(end, 22u);
    AppendToEditBox(TestScript, "\xD3\xD2");  // 右, from the UI thread itself
    EXPECT_EQ(EditBoxText(TestScript), "first\r\nsecond\r\nthird\r\n\xD3\xD2");
}

DWORD WINAPI ReadAfterClose(LPVOID raw) {
    AppendToEditBox(TestScript, "late");
    *static_cast<std::string*>(raw) = EditBoxText(TestScript);
    return 0;
}

TEST_F(Win32Window, AfterTheWindowIsClosedEditCallsReturnAtOnce) {
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(main));
    RunMessageLoop();  // the close posted the quit that ends it
    std::string seen = "unset";
    HANDLE worker = CreateThread(nullptr, 0, ReadAfterClose, &seen, 0, nullptr);
    // Nobody pumps messages now: the worker must not wait for this thread.
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_EQ(seen, "");
}

}  // namespace

}  // namespace tavrel

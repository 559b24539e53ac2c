// The real player on the Win32 backend: a script taken from the real window's
// ScriptBox is clicked onto a target window; clicks the system keeps from
// their target are told once per F9.
#ifndef _WIN32
#error "win32_player_test.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/commands.h"
#include "app/player.h"
#include "app/window_layout.h"
#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "services/hotkey_monitor.h"
#include "tests/win32/win32_test_util.h"
#include "text/messages.h"
#include "text/script.h"

namespace tavrel {
namespace {

using test::gTarget;

// The program's window, made once for every test here.
bool MainWindowOpen() {
    static const bool made = CreateMainWindow(MainWindow());
    return made;
}

TEST(Win32Player, PlaysTheScriptBoxOntoTheScreenUntilStopped) {
    ASSERT_TRUE(MainWindowOpen());
    ASSERT_NE(test::CreateTarget(400, 100, 500, 400), nullptr);
    test::PumpFor(200);
    SetEditBoxText(ScriptBox, FormatClickLine(LineKind::LeftClick, 450, 200) +
                                  FormatClickLine(LineKind::RightClick, 800, 450));
    gTarget.log.clear();

    const LONGLONG startedAt = test::CounterMilliseconds();
    StartPlayback(0);
    // The player reads ScriptBox through this thread's messages.
    EXPECT_TRUE(test::PumpUntil([] { return test::Presses().size() >= 2; }, 8000));
    StopPlayback(0);
    const LONGLONG stoppedAt = test::CounterMilliseconds();
    // The pass in progress ends after the last line's second; then nothing more.
    test::PumpFor(2500);

    const auto presses = test::Presses();
    ASSERT_GE(presses.size(), 2u);
    EXPECT_EQ(presses[0], (test::MouseRecord{WM_LBUTTONDOWN, 450, 200, 0}));
    EXPECT_EQ(presses[1], (test::MouseRecord{WM_RBUTTONDOWN, 800, 450, 0}));
    // The second line starts a second after the player did, on one timeline: a
    // late first click does not move it, and a loaded machine makes it later only.
    EXPECT_GE(presses[1].ms - startedAt, 999);
    for (std::size_t i = 2; i < presses.size(); ++i) {
        EXPECT_LT(presses[i].ms, stoppedAt) << "a click after the stop";
    }
    EXPECT_EQ(presses.size(), 2u);
    DestroyWindow(gTarget.window);
    gTarget.window = nullptr;
}

// A click line with its numbers given as text.
ByteText ClickWithNumbers(const std::string& x, const std::string& y) {
    const ByteText sample = FormatClickLine(LineKind::LeftClick, 0, 0);
    return sample.substr(0, sample.find(OpenMarker)) + std::string(OpenMarker) + x + std::string(CommaMarker) + y +
           std::string(CloseMarker) + "\r\n";
}

// Numbers beyond the screen, and beyond 32 bits, click at the nearest point of the
// screen, as on X11, and nothing tells the user that a click was kept from its target.
TEST(Win32Player, ClicksBeyondTheScreenLandClampedToIt) {
    ASSERT_TRUE(MainWindowOpen());
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_NE(test::CreateTarget(0, 0, width, height), nullptr);
    test::PumpFor(200);
    struct Case {
        std::string x, y;
        LONG expectedX, expectedY;
    };
    const Case cases[] = {
        {"-5000", "300", 0, 300},
        {"300", "99999", 300, height - 1},
        {"99999999999", "-99999999999", width - 1, 0},
        {"-99999999999", "99999999999", 0, height - 1},
        {"4294967296", "4294967297", width - 1, height - 1},  // 2^32 and 2^32 + 1 do not wrap to 0 and 1
    };
    ByteText script;
    for (const Case& c : cases) script += ClickWithNumbers(c.x, c.y);
    SetEditBoxText(ScriptBox, script);
    gTarget.log.clear();
    StartPlayback(0);
    const std::size_t count = std::size(cases);
    EXPECT_TRUE(test::PumpUntil([&] { return test::Presses().size() >= count; }, 30000));
    StopPlayback(0);
    EXPECT_EQ(test::DialogOfThread(GetCurrentThreadId()), nullptr) << "a notice about clicks kept from their target";
    const auto presses = test::Presses();
    ASSERT_GE(presses.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].x + "," + cases[i].y);
        EXPECT_EQ(presses[i], (test::MouseRecord{WM_LBUTTONDOWN, cases[i].expectedX, cases[i].expectedY, 0}));
    }
    // The pass ends a second after its last click.
    test::PumpFor(1500);
    DestroyWindow(gTarget.window);
    gTarget.window = nullptr;
}

// The target window stands for a program run as administrator; Tavrel is not.
DWORD TargetElevated(HWND window) {
    const bool target = window != nullptr && (window == gTarget.window || IsChild(gTarget.window, window));
    return target ? SECURITY_MANDATORY_HIGH_RID : SECURITY_MANDATORY_MEDIUM_RID;
}

// What a watcher saw of each notice box while the player went on.
struct NoticeSeen {
    std::string text;
    std::size_t pressesBefore = 0, pressesWhileOpen = 0;
    bool stoppedWhileOpen = false;  // F10 reached the hotkey poll while the box was open
};

struct NoticeWatch {
    std::mutex mutex;
    std::vector<NoticeSeen> seen;
    std::atomic<bool> stop{false};
};
NoticeWatch gWatch;

// Watches the UI thread for notice boxes: each is read, left open for two
// seconds and a half while F10 is pressed, then closed with its OK button.
void WatchNotices(DWORD uiThread) {
    HWND last = nullptr;
    while (!gWatch.stop.load()) {
        HWND box = test::DialogOfThread(uiThread);
        if (box == nullptr || box == last) {
            Sleep(10);
            continue;
        }
        last = box;
        NoticeSeen notice;
        wchar_t said[1024] = {};
        SendMessageW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(said));
        notice.text = GbkFromWide(said);
        notice.pressesBefore = gTarget.presses.load();
        // Open until three more clicks came (or twenty seconds passed): the player goes on
        // meanwhile. Three: the click that brought the box may be counted after it showed.
        for (int i = 0; i < 2000 && gTarget.presses.load() - notice.pressesBefore < 3; ++i) Sleep(10);
        test::SendKey(VK_F10, true);
        Sleep(150);
        test::SendKey(VK_F10, false);
        for (int i = 0; i < 100 && RunningFlag.load() != 0; ++i) Sleep(10);
        notice.stoppedWhileOpen = RunningFlag.load() == 0 && IsWindowVisible(box);
        notice.pressesWhileOpen = gTarget.presses.load() - notice.pressesBefore;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        std::lock_guard lock(gWatch.mutex);
        gWatch.seen.push_back(notice);
    }
}

std::size_t NoticesSeen() {
    std::lock_guard lock(gWatch.mutex);
    return gWatch.seen.size();
}

// F9 over a program run as administrator: the clicks go on being sent, one
// notice per F9 says why they do nothing, and neither the player nor the
// hotkeys wait for it. F7 over that program records as anywhere.
TEST(Win32Player, ClicksKeptFromTheirTargetAreToldOncePerF9WhilePlayingGoesOn) {
    ASSERT_TRUE(MainWindowOpen());
    ClearHotkeys();
    WatchHotkey(RecordLeftClick, KeyF7);
    WatchHotkey(StartPlayback, KeyF9);
    WatchHotkey(StopPlayback, KeyF10);
    // Clear of the main window and of the notice box centred on it.
    ASSERT_NE(test::CreateTarget(450, 520, 450, 220), nullptr);
    UseClickStandIns(nullptr, TargetElevated);

    SetEditBoxText(ScriptBox, "");
    test::MoveCursorAndSettle(500, 560);
    test::PressKey(VK_F7);
    const ByteText first = FormatClickLine(LineKind::LeftClick, 500, 560);
    EXPECT_TRUE(test::PumpUntil([&] { return EditBoxText(ScriptBox) == first; }, 3000)) << "F7 over the window";
    SetEditBoxText(ScriptBox, first + FormatClickLine(LineKind::RightClick, 850, 700));

    gWatch.seen.clear();
    gWatch.stop.store(false);
    std::thread watcher(WatchNotices, GetCurrentThreadId());
    for (std::size_t f9 = 1; f9 <= 2; ++f9) {
        SCOPED_TRACE(testing::Message() << "F9 number " << f9);
        gTarget.log.clear();
        test::PressKey(VK_F9);
        // The box holds this thread until the watcher closes it, having pressed F10;
        // the player ends at the end of that pass.
        EXPECT_TRUE(test::PumpUntil([f9] { return NoticesSeen() == f9 && RunningFlag.load() == 0; }, 10000));
        test::PumpFor(2500);
        EXPECT_EQ(NoticesSeen(), f9) << "one notice for this F9";
        const auto presses = test::Presses();
        ASSERT_GE(presses.size(), 4u) << "the clicks went on";
        for (std::size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].x, i % 2 == 0 ? 500 : 850);
            EXPECT_EQ(presses[i].message, i % 2 == 0 ? static_cast<UINT>(WM_LBUTTONDOWN) : static_cast<UINT>(WM_RBUTTONDOWN));
        }
    }
    gWatch.stop.store(true);
    watcher.join();
    UseClickStandIns(nullptr, nullptr);
    ClearHotkeys();
    DestroyWindow(gTarget.window);
    gTarget.window = nullptr;

    ASSERT_EQ(gWatch.seen.size(), 2u);
    for (const NoticeSeen& notice : gWatch.seen) {
        EXPECT_EQ(notice.text, MsgClickBlocked);
        EXPECT_GE(notice.pressesWhileOpen, 2u) << "the player did not wait for the notice";
        EXPECT_TRUE(notice.stoppedWhileOpen) << "F10 was not seen while the notice was open";
    }
}

}  // namespace
}  // namespace tavrel

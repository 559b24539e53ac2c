// The hotkey monitor and the script player on the real X11 backend and FLTK loop.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <FL/Fl.H>

#include <atomic>

#include "app/player.h"
#include "app/window_layout.h"
#include "platform/platform.h"
#include "services/hotkey_monitor.h"
#include "text/script.h"
#include "x11_expect.h"

namespace {

using namespace tavrel;
using namespace x11test;

class ServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { created = CreateMainWindow(MainWindow()); }
    void SetUp() override {
        ASSERT_TRUE(created);
        target = OpenTarget(700, 400, 300, 200);
        ASSERT_NE(target.display, nullptr);
    }
    void TearDown() override { CloseTarget(target); }


    static inline bool created = false;
    Target target;
};

std::atomic<int> gFired{0};
std::uint32_t CountFire(std::int32_t) {
    ++gFired;
    return 0;
}

TEST_F(ServicesTest, MonitorFiresOncePerPressAndLeavesTheKeyToTheFocusedWindow) {
    ClearHotkeys();
    WatchHotkey(CountFire, KeyF7);
    Focus(target);
    LoopAndCollect(target, 30);

    gFired = 0;
    Key(target.display, XK_F7, true);
    auto seen = LoopAndCollect(target, 50);
    Key(target.display, XK_F7, false);
    auto after = LoopAndCollect(target, 300);
    seen.insert(seen.end(), after.begin(), after.end());
    EXPECT_EQ(gFired.load(), 1);
    const auto keys = OfType(seen, KeyPress);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].event.xkey.keycode, XKeysymToKeycode(target.display, XK_F7));

    gFired = 0;
    Key(target.display, XK_Control_L, true);
    LoopAndCollect(target, 30);
    Key(target.display, XK_F7, true);
    LoopAndCollect(target, 50);
    Key(target.display, XK_F7, false);
    Key(target.display, XK_Control_L, false);
    LoopAndCollect(target, 300);
    EXPECT_EQ(gFired.load(), 0);
    ClearHotkeys();
}

TEST_F(ServicesTest, ATapBetweenTwoTicksDoesNotFireButTheNextHeldPressDoes) {
    ClearHotkeys();
    WatchHotkey(CountFire, KeyF7);
    Focus(target);
    LoopAndCollect(target, 30);
    gFired = 0;
    // No tick runs while the loop is not: the whole tap falls between two of them.
    XTestFakeKeyEvent(target.display, XKeysymToKeycode(target.display, XK_F7), True, CurrentTime);
    XTestFakeKeyEvent(target.display, XKeysymToKeycode(target.display, XK_F7), False, CurrentTime);
    XSync(target.display, False);
    SleepMs(30);
    LoopAndCollect(target, 100);
    EXPECT_EQ(gFired.load(), 0);
    Key(target.display, XK_F7, true);
    LoopAndCollect(target, 50);
    Key(target.display, XK_F7, false);
    LoopAndCollect(target, 100);
    EXPECT_EQ(gFired.load(), 1);
    ClearHotkeys();
}

TEST_F(ServicesTest, PlayerClicksEachLineASecondApartAndStopsAfterThePass) {
    const ClickPoint left{750, 450}, right{820, 520};
    SetEditBoxText(ScriptBox, FormatClickLine(LineKind::LeftClick, left.x, left.y) +
                                  FormatClickLine(LineKind::RightClick, right.x, right.y));
    const auto beforeStart = Clock::now();
    StartPlayback();
    auto presses = [](const std::vector<Seen>& s) { return OfType(s, ButtonPress); };
    auto seen = LoopAndCollect(target, 3000, [&](const auto& s) { return !presses(s).empty(); });
    StopPlayback();  // during the first pass: it still ends
    auto rest = LoopAndCollect(target, 3000, [&](const auto& s) { return !presses(s).empty(); });
    seen.insert(seen.end(), rest.begin(), rest.end());
    const auto quiet = LoopAndCollect(target, 2500);  // the pass ends a second after its last line

    ExpectLeftThenRightASecondApart(presses(seen), {left.x, left.y}, {right.x, right.y}, beforeStart);
    EXPECT_TRUE(presses(quiet).empty());
}

}  // namespace

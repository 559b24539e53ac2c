#include "services/hotkey_monitor.h"

#include <atomic>
#include <thread>

#include "tests/sim/sim_fixture.h"

namespace tavrel {
namespace {

std::atomic<int> gFired{0};
std::atomic<std::int32_t> gLastId{0};
std::atomic<bool> gOnPollingThread{false};
std::thread::id gPollingThread;

std::uint32_t Count(std::int32_t id) {
    gLastId = id;
    gOnPollingThread = std::this_thread::get_id() == gPollingThread;
    ++gFired;
    return 0;
}
std::uint32_t Other(std::int32_t) { return 0; }

class HotkeyMonitorTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        gFired = 0;
        gLastId = 0;
        gPollingThread = std::this_thread::get_id();
    }
    // One tick, then the fired routines' threads have ended.
    void Tick() {
        sim::Tick();
        ASSERT_TRUE(sim::WaitThreadsDone());
    }
    void Press(std::int32_t key) { sim::SetKey(key, true); Tick(); }
    void Release(std::int32_t key) { sim::SetKey(key, false); Tick(); }
};

TEST_F(HotkeyMonitorTest, IdsAreConsecutiveAndOnlyTheFirstBindingStartsTheTimer) {
    EXPECT_EQ(WatchHotkey(Count, KeyF7, 0, 0, 25), FirstHotkeyId);
    EXPECT_EQ(WatchHotkey(Count, KeyF8, 0, 0, 50), FirstHotkeyId + 1);
    EXPECT_EQ(WatchHotkey(Count, KeyF9), FirstHotkeyId + 2);
    EXPECT_EQ(WatchHotkey(Count, KeyF10), FirstHotkeyId + 3);
    const auto timer = sim::PeriodicTimer();
    EXPECT_EQ(timer.starts, 1);
    EXPECT_EQ(timer.period, 25);
    EXPECT_EQ(timer.routine, &PollHotkeys);
    ASSERT_EQ(HotkeyTable().size(), 4u);
    EXPECT_EQ(HotkeyTable()[3].key, KeyF10);
    EXPECT_EQ(HotkeyTable()[3].pressState, PressIdle);
}

TEST_F(HotkeyMonitorTest, PeriodDefaultsToTenMilliseconds) {
    WatchHotkey(Count, KeyF7, 0, 0, -5);
    EXPECT_EQ(sim::PeriodicTimer().period, 10);
}

TEST_F(HotkeyMonitorTest, SameBindingReplacesRoutineAndDirectFlag) {
    const std::int32_t id = WatchHotkey(Other, KeyF7);
    EXPECT_EQ(WatchHotkey(Count, KeyF7 + 256, 0, 0, 0, true), id);  // only the low 8 bits of the key count
    EXPECT_EQ(WatchHotkey(Count, KeyF7, ModCtrl), id + 1);           // other modifiers: a row of its own
    EXPECT_EQ(WatchHotkey(Count, KeyF7, 0, 'A'), id + 2);            // other key: a row of its own
    ASSERT_EQ(HotkeyTable().size(), 3u);
    EXPECT_EQ(HotkeyTable()[0].routine, &Count);
    EXPECT_TRUE(HotkeyTable()[0].direct);
    EXPECT_EQ(sim::PeriodicTimer().starts, 1);
}

TEST_F(HotkeyMonitorTest, KeyCodeZeroBindsNothing) {
    EXPECT_EQ(WatchHotkey(Count, 0), 0);
    EXPECT_EQ(WatchHotkey(Count, 512), 0);
    EXPECT_TRUE(HotkeyTable().empty());
    EXPECT_EQ(sim::PeriodicTimer().starts, 0);
}

TEST_F(HotkeyMonitorTest, FiresOncePerPressOnItsOwnThreadWithItsId) {
    const std::int32_t id = WatchHotkey(Count, KeyF7);
    Press(KeyF7);
    EXPECT_EQ(gFired, 1);
    EXPECT_EQ(gLastId, id);
    EXPECT_FALSE(gOnPollingThread);
    EXPECT_EQ(HotkeyTable()[0].pressState, PressLatched);
    for (int i = 0; i < 100; ++i) Tick();  // held for a second of ticks
    EXPECT_EQ(gFired, 1);
    Release(KeyF7);
    EXPECT_EQ(HotkeyTable()[0].pressState, PressIdle);
    Press(KeyF7);
    EXPECT_EQ(gFired, 2);
}

TEST_F(HotkeyMonitorTest, DirectRoutineRunsOnThePollingThread) {
    WatchHotkey(Count, KeyF7, 0, 0, 0, true);
    sim::SetKey(KeyF7, true);
    sim::Tick();  // no waiting: the routine has run when the tick returns
    EXPECT_EQ(gFired, 1);
    EXPECT_TRUE(gOnPollingThread);
    EXPECT_EQ(sim::ThreadsAlive(), 0);
}

TEST_F(HotkeyMonitorTest, TickReadsTheBoundKeysAndTheFourModifiers) {
    WatchHotkey(Count, KeyF7, 0, 'Q');
    WatchHotkey(Count, KeyF8);
    sim::Tick();
    auto codes = sim::LastReadCodes();
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::int32_t>{KeyShift, KeyControl, KeyAlt, 'Q', KeyLeftWin, KeyF7, KeyF8}));
}

TEST_F(HotkeyMonitorTest, ModifiersMustMatchExactly) {
    struct Case { std::int32_t held; std::int32_t rowModifiers; bool fires; };
    const Case cases[] = {
        {0, 0, true},
        {KeyControl, 0, false},
        {KeyAlt, 0, false},
        {KeyShift, 0, false},
        {KeyLeftWin, 0, false},
        {KeyRightWin, 0, true},  // the right Windows key is not examined
        {KeyControl, ModCtrl, true},
        {0, ModCtrl, false},
        {KeyShift, ModCtrl, false},
    };
    for (const Case& c : cases) {
        SetUp();
        WatchHotkey(Count, KeyF7, c.rowModifiers);
        if (c.held != 0) sim::SetKey(c.held, true);
        Press(KeyF7);
        EXPECT_EQ(gFired, c.fires ? 1 : 0) << "held " << c.held << " row modifiers " << c.rowModifiers;
    }
}

TEST_F(HotkeyMonitorTest, AllFourModifiersTogether) {
    WatchHotkey(Count, KeyF7, ModAlt | ModCtrl | ModShift | ModWin);
    for (std::int32_t key : {KeyAlt, KeyControl, KeyShift, KeyLeftWin}) sim::SetKey(key, true);
    Press(KeyF7);
    EXPECT_EQ(gFired, 1);
}

TEST_F(HotkeyMonitorTest, APressUsedUpByAWrongModifierStaysUsedUp) {
    WatchHotkey(Count, KeyF7);
    sim::SetKey(KeyControl, true);
    Press(KeyF7);
    Release(KeyControl);  // F7 still held: nothing fires
    Tick();
    EXPECT_EQ(gFired, 0);
    Release(KeyF7);
    Press(KeyF7);
    EXPECT_EQ(gFired, 1);
}

TEST_F(HotkeyMonitorTest, ATapBetweenTwoTicksIsMissed) {
    WatchHotkey(Count, KeyF7);
    sim::Tap(KeyF7);
    Tick();
    EXPECT_EQ(gFired, 0);
    EXPECT_EQ(HotkeyTable()[0].pressState, PressIdle);
}

TEST_F(HotkeyMonitorTest, APositiveStateLeavesALatchedRowLatched) {
    WatchHotkey(Count, KeyF7);
    Press(KeyF7);
    sim::SetKey(KeyF7, false);
    sim::Tap(KeyF7);  // released and pressed again between ticks: only the low bit shows
    Tick();
    EXPECT_EQ(HotkeyTable()[0].pressState, PressLatched);
    sim::SetKey(KeyF7, true);
    Tick();
    EXPECT_EQ(gFired, 1);  // still latched: the new press was not seen up first
}

TEST_F(HotkeyMonitorTest, OtherKeyMustBeHeldAtTheFirstTick) {
    WatchHotkey(Count, KeyF7, 0, 'A');
    Press(KeyF7);
    EXPECT_EQ(gFired, 0);
    sim::SetKey('A', true);
    Tick();
    EXPECT_EQ(gFired, 0);  // used up
    Release(KeyF7);
    Press(KeyF7);
    EXPECT_EQ(gFired, 1);
}

}  // namespace
}  // namespace tavrel

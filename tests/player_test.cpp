#include "app/player.h"

#include "app/window_layout.h"
#include "tests/sim/sim_fixture.h"
#include "text/messages.h"
#include "text/script.h"

namespace tavrel {
namespace {

struct Click {
    std::int64_t ms;
    std::int32_t x, y;
    int button;
    bool operator==(const Click&) const = default;
};
void PrintTo(const Click& c, std::ostream* os) { *os << "{" << c.ms << "ms " << c.x << "," << c.y << " b" << c.button << "}"; }

// Button presses from the sim's log, with their virtual times.
std::vector<Click> Presses() {
    std::vector<Click> out;
    for (const auto& e : sim::MouseLog()) {
        if (e.down) out.push_back({e.timeNs / 1000000, e.x, e.y, e.button});
    }
    return out;
}

ByteText L(std::int32_t x, std::int32_t y) { return FormatClickLine(LineKind::LeftClick, x, y); }
ByteText R(std::int32_t x, std::int32_t y) { return FormatClickLine(LineKind::RightClick, x, y); }

class PlayerTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(CreateMainWindow(MainWindow()));
    }
    // Starts one player on the script, stops at stopMs, and runs until every player ended.
    void Play(const ByteText& script, std::int64_t stopMs) {
        SetEditBoxText(ScriptBox, script);
        StartPlayback();
        ASSERT_TRUE(sim::RunUntil(stopMs));
        StopPlayback();
        ASSERT_TRUE(sim::RunUntilIdle());
    }
};

TEST_F(PlayerTest, TwoClickLinesStoppedInTheFirstPass) {
    Play(L(10, 20) + R(-5, 7), 500);
    EXPECT_EQ(Presses(), (std::vector<Click>{{0, 10, 20, 1}, {1000, -5, 7, 3}}));
    EXPECT_EQ(sim::NowMilliseconds(), 2000);  // the player ended after its second pause
    const auto log = sim::MouseLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_FALSE(log[1].down);  // each press followed at once by its release
    EXPECT_EQ(log[1].timeNs, log[0].timeNs);
}

// Clicks the system refuses are told once per player, and every line still plays on time.
TEST_F(PlayerTest, RefusedClicksAreToldOncePerPlayerWhilePlayingGoesOn) {
    const std::vector<std::string> once{std::string(MsgClickBlocked)};
    sim::RefuseClicks(true);
    Play(L(10, 20) + R(-5, 7), 2500);
    EXPECT_EQ(sim::RefusedClicks(), 4) << "two passes of two clicks";
    EXPECT_EQ(sim::Notices(), once);
    EXPECT_EQ(sim::NowMilliseconds(), 4000) << "on the beat as if every click had landed";
    EXPECT_EQ(CursorPosition().x, -5);

    // Each further player (each F9) tells again, once however many it plays.
    SetEditBoxText(ScriptBox, L(1, 2));
    StartPlayback();
    StartPlayback();
    ASSERT_TRUE(sim::RunUntil(sim::NowMilliseconds() + 2500));
    StopPlayback();
    ASSERT_TRUE(sim::RunUntilIdle());
    EXPECT_EQ(sim::RefusedClicks(), 4 + 2 * 3);
    EXPECT_EQ(sim::Notices().size(), 3u);

    // Clicks that land tell nothing.
    sim::RefuseClicks(false);
    Play(L(1, 2), sim::NowMilliseconds() + 500);
    EXPECT_EQ(Presses().size(), 1u);
    EXPECT_EQ(sim::Notices().size(), 3u);
}

TEST_F(PlayerTest, DelayLineWaitsBeforeTheNextLine) {
    Play(FormatDelayLine("500") + L(1, 2), 100);
    EXPECT_EQ(Presses(), (std::vector<Click>{{1500, 1, 2, 1}}));
    EXPECT_EQ(sim::NowMilliseconds(), 2500);
}

TEST_F(PlayerTest, DelaysThatAreNoNumberWaitNothing) {
    Play(FormatDelayLine("") + FormatDelayLine("abc") + FormatDelayLine("-300") + L(1, 2), 100);
    EXPECT_EQ(Presses(), (std::vector<Click>{{3000, 1, 2, 1}}));
}

TEST_F(PlayerTest, EveryLineCostsASecondButATrailingLineEndAddsNone) {
    // A blank line between the clicks, an unknown line after them, no extra line at the end.
    Play(L(1, 1) + "\r\n" + R(2, 2) + "note\r\n", 100);
    EXPECT_EQ(Presses(), (std::vector<Click>{{0, 1, 1, 1}, {2000, 2, 2, 3}}));
    EXPECT_EQ(sim::NowMilliseconds(), 4000);
}

TEST_F(PlayerTest, RepeatsWholePassesUntilStopped) {
    Play(L(1, 1) + R(2, 2), 2500);
    EXPECT_EQ(Presses(), (std::vector<Click>{{0, 1, 1, 1}, {1000, 2, 2, 3}, {2000, 1, 1, 1}, {3000, 2, 2, 3}}));
    EXPECT_EQ(sim::NowMilliseconds(), 4000);
}

TEST_F(PlayerTest, StopDuringTheFirstLineStillPlaysTheRestOfThePass) {
    ByteText script;
    for (int i = 0; i < 10; ++i) script += L(i, i);
    Play(script, 10);
    const auto presses = Presses();
    ASSERT_EQ(presses.size(), 10u);
    EXPECT_EQ(presses.back(), (Click{9000, 9, 9, 1}));
    EXPECT_EQ(sim::NowMilliseconds(), 10000);
}

TEST_F(PlayerTest, LeavesTheCursorAtTheLastPoint) {
    Play(L(1, 1) + R(300, 400) + FormatDelayLine("5"), 10);
    EXPECT_EQ(CursorPosition().x, 300);
    EXPECT_EQ(CursorPosition().y, 400);
}

TEST_F(PlayerTest, StopThenStartInOnePassKeepsTheFirstPlayerAndAddsASecond) {
    SetEditBoxText(ScriptBox, L(1, 1) + L(2, 2));
    StartPlayback();
    ASSERT_TRUE(sim::RunUntil(500));
    StopPlayback();
    StartPlayback();
    ASSERT_TRUE(sim::RunUntil(2200));
    EXPECT_EQ(sim::ThreadsAlive(), 2);
    StopPlayback();
    ASSERT_TRUE(sim::RunUntilIdle());
    EXPECT_EQ(Presses(), (std::vector<Click>{{0, 1, 1, 1}, {500, 1, 1, 1}, {1000, 2, 2, 1},
                                             {1500, 2, 2, 1}, {2000, 1, 1, 1}, {3000, 2, 2, 1}}));
    EXPECT_EQ(sim::NowMilliseconds(), 4000);  // the first player ran its second pass to the end
}

TEST_F(PlayerTest, AScriptEditedAfterTheStartDoesNotReachTheRunningPlayer) {
    SetEditBoxText(ScriptBox, L(1, 1));
    StartPlayback();
    ASSERT_TRUE(sim::RunUntil(100));
    SetEditBoxText(ScriptBox, R(9, 9) + R(9, 9));
    ASSERT_TRUE(sim::RunUntil(1500));
    StopPlayback();
    ASSERT_TRUE(sim::RunUntilIdle());
    EXPECT_EQ(Presses(), (std::vector<Click>{{0, 1, 1, 1}, {1000, 1, 1, 1}}));
}

TEST_F(PlayerTest, AnEmptyScriptPlaysEmptyPassesUntilStoppedWithoutSpinning) {
    StartPlayback();
    ASSERT_TRUE(sim::RunUntil(1000));
    EXPECT_EQ(sim::ThreadsAlive(), 1);  // still testing the flag, pass after empty pass
    // One short wait per empty pass: about a hundred in a second, not a busy loop.
    EXPECT_GE(sim::TimerWaits(), 50);
    EXPECT_LE(sim::TimerWaits(), 101);
    StopPlayback();
    ASSERT_TRUE(sim::RunUntilIdle());
    EXPECT_TRUE(Presses().empty());
    EXPECT_LE(sim::NowMilliseconds(), 1020);  // ended within a pass of the stop
}

// Press times in nanoseconds, to see drift that rounding to milliseconds would hide.
std::vector<std::int64_t> PressNanoseconds() {
    std::vector<std::int64_t> out;
    for (const auto& e : sim::MouseLog()) {
        if (e.down) out.push_back(e.timeNs);
    }
    return out;
}

TEST_F(PlayerTest, LinesKeepToTheTimelineWhateverClicksAndWakeUpsCost) {
    struct Case { const char* name; std::int64_t clickNs, lateNs; };
    const Case cases[] = {
        {"free", 0, 0},
        {"slow clicks", 3000000, 0},
        {"late wake-ups", 0, 2500000},
        {"both", 4000000, 700000},
    };
    // Thirty lines over two passes; the delay lines move every later line by their length.
    ByteText script;
    std::vector<std::int64_t> starts;  // where each click line belongs on the timeline, in ms
    std::int64_t at = 0;
    for (int i = 0; i < 15; ++i) {
        if (i % 5 == 4) {
            script += FormatDelayLine("250");
            at += 1250;
        }
        script += L(i, i);
        starts.push_back(at);
        at += 1000;
    }
    const std::int64_t pass = at;
    for (std::size_t i = 0; i < 15; ++i) starts.push_back(starts[i] + pass);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ASSERT_TRUE(CreateMainWindow(MainWindow()));
        sim::ChargeTime(c.clickNs, c.lateNs);
        Play(script, pass + 500);  // stopped during the second pass
        const auto presses = PressNanoseconds();
        ASSERT_EQ(presses.size(), starts.size());
        // The first click goes at once; every later one is only as late as its own wake-up.
        EXPECT_EQ(presses[0], 0);
        for (std::size_t k = 1; k < presses.size(); ++k) {
            EXPECT_EQ(presses[k], starts[k] * 1000000 + c.lateNs) << "click " << k;
        }
    }
}

TEST_F(PlayerTest, AStallLongerThanASecondRestartsTheTimelineInsteadOfABurst) {
    struct Case { const char* name; std::int64_t stallMs; std::vector<std::int64_t> pressesMs; };
    const Case cases[] = {
        // Behind by less than a second: the next line is late, the one after is back on the beat.
        {"short stall", 800, {0, 1800, 2000, 3000, 4000}},
        {"one second", 1000, {0, 2000, 2000, 3000, 4000}},
        // Behind by more: the beat starts again from the late line, one click at a time.
        {"long stall", 5000, {0, 6000, 7000, 8000, 9000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ASSERT_TRUE(CreateMainWindow(MainWindow()));
        sim::ChargeTime(0, 0, c.stallMs * 1000000);  // the pause after the first click wakes late
        Play(L(1, 1) + L(2, 2) + L(3, 3) + L(4, 4) + L(5, 5), 100);
        std::vector<std::int64_t> ms;
        for (const Click& p : Presses()) ms.push_back(p.ms);
        EXPECT_EQ(ms, c.pressesMs);
    }
}

TEST_F(PlayerTest, NothingPlaysWhenStoppedBeforeThePlayerStarts) {
    SetEditBoxText(ScriptBox, L(1, 1));
    RunningFlag.store(0);
    StartThread(ScriptPlayer, 0);
    ASSERT_TRUE(sim::RunUntilIdle());
    EXPECT_TRUE(Presses().empty());
}

}  // namespace
}  // namespace tavrel

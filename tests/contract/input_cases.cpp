// Key snapshots and clicks, through each backend's real input path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>

#include "tests/app_events.h"
#include "tests/contract/driver.h"

namespace tavrel {
namespace {

// Reads the key until want holds or two seconds pass, pumping the UI thread.
bool KeyReads(std::int32_t code, bool (*want)(std::int16_t)) {
    const std::int32_t codes[] = {code};
    KeySnapshot snapshot{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        ReadKeySnapshot(codes, snapshot);
        if (want(snapshot[static_cast<std::size_t>(code)])) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        contract::PumpFor(5);
    }
}

TEST(KeyContract, HeldKeyReadsNegativeAndReleasedKeyZero) {
    ASSERT_TRUE(contract::OpenWindow());
    contract::SetKeyDown(KeyF7, true);
    EXPECT_TRUE(KeyReads(KeyF7, [](std::int16_t s) { return s < 0; })) << "held";
    contract::PumpFor(150);
    const std::int32_t codes[] = {KeyF7};
    KeySnapshot snapshot{};
    ReadKeySnapshot(codes, snapshot);
    EXPECT_LT(snapshot[KeyF7], 0) << "still held";
    contract::SetKeyDown(KeyF7, false);
    // A press "since the last query" may show once; then the key reads 0.
    EXPECT_TRUE(KeyReads(KeyF7, [](std::int16_t s) { return s == 0; })) << "released";
    contract::PumpFor(50);
    ReadKeySnapshot(codes, snapshot);
    EXPECT_EQ(snapshot[KeyF7], 0);
}

// While the UI thread loads a big script the window shows that it is working.
TEST(BusyContract, TheWindowShowsABusyCursorUntilToldOtherwise) {
    ASSERT_TRUE(contract::OpenWindow());
    ShowBusy(false);
    const std::uint64_t idle = contract::ShownCursor();
    ShowBusy(true);
    const std::uint64_t busy = contract::ShownCursor();
    ShowBusy(false);
    EXPECT_NE(busy, idle);
    EXPECT_EQ(contract::ShownCursor(), idle);
}

struct ClickCase {
    std::int32_t x, y, kind;
    std::size_t pairs;
    int button;  // 1 left, 3 right
};

std::atomic<bool> gWorkerClickLanded{false};

std::uint32_t ClickFromWorker(std::int32_t) {
    gWorkerClickLanded.store(ClickAt(480, 380, ClickRight));
    return 0;
}

// Each kind presses and releases its button at the point, as often as it says,
// and the cursor stays there; from the UI thread and from a worker alike.
TEST(ClickContract, ClicksLandAtTheExactPointWithTheirButtonAndCount) {
    ASSERT_TRUE(contract::OpenWindow());
    const ClickCase cases[] = {
        {420, 330, ClickLeft, 1, 1},       {599, 449, ClickRight, 1, 3}, {401, 301, ClickLeftTwice, 2, 1},
        {500, 400, ClickRightTwice, 2, 3}, {450, 350, 7, 1, 1},          {460, 360, -1, 1, 1},  // unknown kinds click left
        {480, 380, ClickRight, 1, 3},  // from a worker thread
    };
    ASSERT_TRUE(contract::OpenClickTarget(400, 300, 200, 150));
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.x);
        if (&c == &cases[std::size(cases) - 1]) {
            StartThread(ClickFromWorker, 0);
        } else {
            EXPECT_TRUE(ClickAt(c.x, c.y, c.kind)) << "the click was refused";
        }
        auto events = contract::TargetEvents(2 * c.pairs, 2000);
        contract::PumpFor(50);
        for (const contract::ButtonEvent& e : contract::TargetEvents(0, 0)) events.push_back(e);
        ASSERT_EQ(events.size(), 2 * c.pairs);
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].down, i % 2 == 0) << "down and up in turn";
            EXPECT_EQ(events[i].at.x, c.x);
            EXPECT_EQ(events[i].at.y, c.y);
            EXPECT_EQ(events[i].button, c.button);
        }
        const ScreenPoint cursor = CursorPosition();
        EXPECT_EQ(cursor.x, c.x);
        EXPECT_EQ(cursor.y, c.y);
    }
    EXPECT_TRUE(gWorkerClickLanded.load()) << "the worker's click was refused";
    contract::CloseClickTarget();
}

// A click on a button reaches the application with the button's index; other
// controls are no edit boxes: they have no text to read and take none.
TEST(ButtonContract, AClickedButtonReachesTheApplicationAndOnlyEditBoxesHaveText) {
    ASSERT_TRUE(contract::OpenWindow());
    test::TakeAppEvents();
    contract::ClickControl(contract::ButtonControl);
    std::vector<std::int32_t> pressed;
    for (int i = 0; i < 100 && pressed.empty(); ++i) {
        contract::PumpFor(20);
        pressed = test::TakeAppEvents().buttons;
    }
    EXPECT_EQ(pressed, std::vector<std::int32_t>{contract::ButtonControl});
    const std::int32_t controls[] = {contract::ButtonControl, contract::LabelControl, 99, -1};
    for (const std::int32_t control : controls) {
        SetEditBoxText(control, "x");
        AppendToEditBox(control, "y");
        EXPECT_EQ(EditBoxText(control), "") << "control " << control;
        EXPECT_EQ(EditBoxLength(control), 0u) << "control " << control;
    }
}

}  // namespace
}  // namespace tavrel

// Key snapshots and clicks, through each backend's real input path.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/contract/driver.h"

namespace tavrel {
namespace {

constexpr std::int32_t KeyF7 = 0x76;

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

TEST(ClickContract, ClicksLandAtTheExactPointWithTheirButtonAndCount) {
    ASSERT_TRUE(contract::OpenWindow());
    struct Case {
        std::int32_t x, y, kind;
        std::size_t presses;
        int button;  // 1 left, 3 right
    };
    const Case cases[] = {
        {420, 330, ClickLeft, 1, 1}, {599, 449, ClickRight, 1, 3}, {401, 301, ClickLeftTwice, 2, 1},
        {500, 400, ClickRightTwice, 2, 3}, {450, 350, 7, 1, 1},  // an unknown kind clicks left
    };
    ASSERT_TRUE(contract::OpenClickTarget(400, 300, 200, 150));
    for (const Case& c : cases) {
        EXPECT_TRUE(ClickAt(c.x, c.y, c.kind)) << "kind " << c.kind;
        auto presses = contract::TargetPresses(c.presses, 2000);
        contract::PumpFor(50);
        for (const contract::Press& p : contract::TargetPresses(0, 0)) presses.push_back(p);
        EXPECT_EQ(presses.size(), c.presses) << "kind " << c.kind;
        for (const contract::Press& p : presses) {
            EXPECT_EQ(p.at.x, c.x) << "kind " << c.kind;
            EXPECT_EQ(p.at.y, c.y) << "kind " << c.kind;
            EXPECT_EQ(p.button, c.button) << "kind " << c.kind;
        }
        const ScreenPoint cursor = CursorPosition();
        EXPECT_EQ(cursor.x, c.x);
        EXPECT_EQ(cursor.y, c.y);
    }
    contract::CloseClickTarget();
}

}  // namespace
}  // namespace tavrel

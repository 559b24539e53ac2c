// Checks shared by the X11 tests that replay a script of a left and a right click.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "x11_test_support.h"

namespace x11test {

// Line k of a pass starts k seconds after the player did (one timeline from its
// start, so a late click delays only itself). Measured from a moment taken before
// the player was started, a click can only be later than its line's start, never
// earlier, however loaded the machine; the upper bound only a hang exceeds.
inline void ExpectOnTheTimeline(const Seen& click, Clock::time_point beforeStart, int line) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(click.at - beforeStart).count();
    EXPECT_GE(ms, 1000LL * line) << "line " << line << " clicked before its second";
    EXPECT_LT(ms, 1000LL * line + 20000) << "line " << line;
}

// The presses are a left click at left and then a right click at right, the
// right one no sooner than a second after the player was started.
inline void ExpectLeftThenRightASecondApart(const std::vector<Seen>& presses, std::pair<int, int> left,
                                            std::pair<int, int> right, Clock::time_point beforeStart) {
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].event.xbutton.button, 1u);
    EXPECT_EQ(presses[0].event.xbutton.x_root, left.first);
    EXPECT_EQ(presses[0].event.xbutton.y_root, left.second);
    EXPECT_EQ(presses[1].event.xbutton.button, 3u);
    EXPECT_EQ(presses[1].event.xbutton.x_root, right.first);
    EXPECT_EQ(presses[1].event.xbutton.y_root, right.second);
    ExpectOnTheTimeline(presses[0], beforeStart, 0);
    ExpectOnTheTimeline(presses[1], beforeStart, 1);
}

}  // namespace x11test

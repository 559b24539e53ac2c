// Checks shared by the X11 tests that replay a script of a left and a right click.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "x11_test_support.h"

namespace x11test {

// The presses are a left click at left and then a right click at right, about
// a second apart by the server's clock (when they happened, not when read).
inline void ExpectLeftThenRightASecondApart(const std::vector<Seen>& presses, std::pair<int, int> left,
                                            std::pair<int, int> right) {
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].event.xbutton.button, 1u);
    EXPECT_EQ(presses[0].event.xbutton.x_root, left.first);
    EXPECT_EQ(presses[0].event.xbutton.y_root, left.second);
    EXPECT_EQ(presses[1].event.xbutton.button, 3u);
    EXPECT_EQ(presses[1].event.xbutton.x_root, right.first);
    EXPECT_EQ(presses[1].event.xbutton.y_root, right.second);
    const auto gap = static_cast<long>(presses[1].event.xbutton.time - presses[0].event.xbutton.time);
    EXPECT_GE(gap, 990);
    EXPECT_LT(gap, 2000);
}

}  // namespace x11test

// A fresh simulated machine for every test.
#pragma once

#include <gtest/gtest.h>

#include "app/player.h"
#include "app/script_box.h"
#include "tests/sim/sim_platform.h"
#include "services/hotkey_monitor.h"

namespace tavrel {

class SimTest : public testing::Test {
protected:
    void SetUp() override {
        // Threads a failed test left behind would run inside this one: end them first.
        RunningFlag.store(0);
        ASSERT_TRUE(sim::ThreadsAlive() == 0 || sim::RunUntilIdle())
            << sim::ThreadsAlive() << " simulated threads of an earlier test are stuck";
        sim::Reset();
        ClearHotkeys();
        ForgetScriptBox();
    }
    void TearDown() override {
        // No simulated thread may outlive its test.
        RunningFlag.store(0);
        EXPECT_TRUE(sim::RunUntilIdle()) << sim::ThreadsAlive()
                                         << " simulated threads still alive: one kept running or never stopped";
    }
};

}  // namespace tavrel

#include "services/precise_delay.h"

#include <limits>

#include "tests/sim/sim_fixture.h"

namespace tavrel {
namespace {

using PreciseDelayTest = SimTest;

TEST_F(PreciseDelayTest, DueTimeFollowsTheUnitTable) {
    struct Case { std::int32_t interval, unit; std::int64_t due; };
    const Case cases[] = {
        {1, DelayMilliseconds, -10000},
        {1000, DelayMilliseconds, -10000000},
        {7, DelayMicroseconds, -70},
        {3, DelaySeconds, -30000000},
        {2, DelayMinutes, -1200000000},
        {1, DelayHours, -36000000000},
        {1, DelayDays, -864000000000},
        {2147483647, DelayMilliseconds, -21474836470000},
        {5, 9, -50000},  // an unknown unit acts as milliseconds
        {2147483647, DelayDays, std::numeric_limits<std::int64_t>::min()},  // clamped, not undefined
    };
    for (const Case& c : cases) EXPECT_EQ(DelayDueTime(c.interval, c.unit), c.due) << c.interval << " unit " << c.unit;
}

TEST_F(PreciseDelayTest, WaitsTheVirtualTime) {
    PreciseDelay(1500, DelayMilliseconds);
    EXPECT_EQ(sim::NowMilliseconds(), 1500);
    PreciseDelay(250, DelayMicroseconds);
    EXPECT_EQ(sim::NowNanoseconds(), 1500250000);
    PreciseDelay(2, DelaySeconds);
    EXPECT_EQ(sim::NowNanoseconds(), 3500250000);
}

TEST_F(PreciseDelayTest, BelowOneReturnsAtOnceInEveryUnit) {
    for (std::int32_t unit = 0; unit <= 5; ++unit) {
        for (std::int32_t interval : {0, -1, std::numeric_limits<std::int32_t>::min()}) PreciseDelay(interval, unit);
    }
    EXPECT_EQ(sim::NowNanoseconds(), 0);
}

TEST_F(PreciseDelayTest, MessagesAreDispatchedWithoutShorteningTheWait) {
    std::vector<std::int64_t> dispatchedAt;
    for (std::int64_t at : {50, 120}) {
        sim::PostMessageAt(at, [&] { dispatchedAt.push_back(sim::NowMilliseconds()); });
    }
    PreciseDelay(200, DelayMilliseconds);
    EXPECT_EQ(dispatchedAt, (std::vector<std::int64_t>{50, 120}));
    EXPECT_EQ(sim::NowMilliseconds(), 200);
}

TEST_F(PreciseDelayTest, TheFarEndsClampInsteadOfOverflowing) {
    PreciseDelay(5, DelayMilliseconds);  // the clock off zero, so the sum would overflow
    PreciseDelay(2147483647, DelayDays);
    EXPECT_EQ(sim::NowNanoseconds(), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace tavrel

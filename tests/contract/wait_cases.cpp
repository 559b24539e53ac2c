// WaitUntil on the UI thread: it lasts until its deadline, never less, and the
// thread's messages are handled while it waits.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/contract/driver.h"

namespace tavrel {
namespace {

constexpr std::int64_t Millisecond = 1000000;
// Far above any wake-up delay of a loaded machine; it only catches a wait that hangs.
constexpr std::int64_t Hang = 2000 * Millisecond;

TEST(WaitContract, WaitLastsUntilItsDeadlineAndNoLonger) {
    ASSERT_TRUE(contract::OpenWindow());
    for (const std::int64_t length : {50 * Millisecond, 1 * Millisecond, 20 * Millisecond}) {
        const std::int64_t deadline = MonotonicNanoseconds() + length;
        WaitUntil(deadline);
        const std::int64_t end = MonotonicNanoseconds();
        EXPECT_GE(end, deadline);
        EXPECT_LT(end - deadline, Hang);
    }
}

std::atomic<std::int64_t> gWorkerLate{-1};

std::uint32_t WaitOnWorker(std::int32_t ms) {
    const std::int64_t deadline = MonotonicNanoseconds() + ms * Millisecond;
    WaitUntil(deadline);
    gWorkerLate.store(MonotonicNanoseconds() - deadline);
    return 0;
}

// A worker thread owns no window: its wait is a plain sleep of the same length.
TEST(WaitContract, AWaitOnAWorkerThreadLastsUntilItsDeadline) {
    ASSERT_TRUE(contract::OpenWindow());
    for (const int ms : {50, 1}) {
        gWorkerLate.store(-1);
        StartThread(WaitOnWorker, ms);
        const std::int64_t end = MonotonicNanoseconds() + Hang + ms * Millisecond;
        while (gWorkerLate.load() < 0 && MonotonicNanoseconds() < end) contract::PumpFor(5);
        EXPECT_GE(gWorkerLate.load(), 0) << ms << " ms";
        EXPECT_LT(gWorkerLate.load(), Hang) << ms << " ms";
    }
}

TEST(WaitContract, DeadlineInThePastReturnsAtOnce) {
    const std::int64_t start = MonotonicNanoseconds();
    WaitUntil(start - 1000 * Millisecond);
    WaitUntil(start);
    EXPECT_LT(MonotonicNanoseconds() - start, Hang);
}

std::atomic<std::int64_t> gHandledAt{0};
void RecordHandled() { gHandledAt.store(MonotonicNanoseconds()); }

// Work queued before the wait, and work arriving in the middle of it, runs
// during the wait, and the wait still lasts its whole time.
TEST(WaitContract, MessagesAreHandledDuringTheWaitWithoutShorteningIt) {
    ASSERT_TRUE(contract::OpenWindow());
    for (const int afterMs : {0, 30}) {
        gHandledAt.store(0);
        const std::int64_t start = MonotonicNanoseconds();
        contract::PostToUiThread(RecordHandled, afterMs);
        // Long beside the post's 30 ms: a loaded machine may start the poster late.
        const std::int64_t deadline = start + 1000 * Millisecond;
        WaitUntil(deadline);
        const std::int64_t end = MonotonicNanoseconds();
        EXPECT_GE(end, deadline) << "posted after " << afterMs << " ms";
        EXPECT_GE(gHandledAt.load(), start) << "handled during the wait, posted after " << afterMs << " ms";
        EXPECT_LT(gHandledAt.load(), deadline) << "handled during the wait, posted after " << afterMs << " ms";
    }
}

}  // namespace
}  // namespace tavrel

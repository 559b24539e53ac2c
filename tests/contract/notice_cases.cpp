// A notice is shown without its caller waiting for it, from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/contract/driver.h"

namespace tavrel {
namespace {

constexpr std::string_view Notice = "\xCD\xA8\xD6\xAA\xA3\xBA\xB5\xE3\xBB\xF7\xB1\xBB\xCF\xB5\xCD\xB3\xD7\xE8\xD6\xB9\xA3\xA8\xB2\xE2\xCA\xD4\xA3\xA9";  // 通知：点击被系统阻止（测试）

TEST(NoticeContract, ANoticeFromAWorkerReturnsAtOnceThenShowsOnce) {
    ASSERT_TRUE(contract::OpenWindow());
    std::atomic<bool> returned{false};
    std::thread worker([&returned] {
        ShowNotice(Notice);
        returned.store(true);
    });
    // The UI thread handles nothing meanwhile: a notice that waited for it would not return.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!returned.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(returned.load()) << "ShowNotice waited for the UI thread";
    const std::optional<std::string> shown = contract::TakeNotice(5000);
    worker.join();
    ASSERT_TRUE(shown.has_value()) << "no notice showed";
    EXPECT_EQ(*shown, Notice);
    EXPECT_FALSE(contract::TakeNotice(300).has_value()) << "one notice showed twice";
}

}  // namespace
}  // namespace tavrel

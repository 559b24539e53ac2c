// Whole-file reading and writing, and threads, behave the same on every backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/contract/driver.h"

namespace tavrel {
namespace {

std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A file in folder, its name given as UTF-8.
std::string In(const std::string& folder, std::string_view utf8) { return folder + "/" + std::string(utf8); }

class FileContract : public testing::Test {
protected:
    void SetUp() override { folder = contract::TempFolder(); }
    void TearDown() override { contract::RestoreWrites(); }
    std::string folder;
};

TEST_F(FileContract, WrittenBytesReadBackExactlyUnderAsciiAndNonAsciiNames) {
    std::string every;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    }
    const std::string contents[] = {"", "\xD7\xF3\xBC\xFC\r\n", every, std::string(300000, '\x81')};
    const char* names[] = {"plain.txt", "\xE8\x84\x9A\xE6\x9C\xAC \xC3\xA9\xC3\x9F.txt"};  // 脚本 éß.txt
    for (const char* name : names) {
        const auto path = In(folder, name);
        for (const std::string& content : contents) {
            ASSERT_TRUE(WriteWholeFile(path, Bytes(content))) << name;
            EXPECT_EQ(ReadWholeFile(path), Bytes(content)) << name << ", " << content.size() << " bytes";
        }
    }
}

TEST_F(FileContract, MissingFileReadsAsNothing) {
    EXPECT_FALSE(ReadWholeFile(In(folder, "missing.txt")).has_value());
    EXPECT_FALSE(ReadWholeFile(In(folder, "no folder/missing.txt")).has_value());
}

TEST_F(FileContract, FailedWriteKeepsTheOldFile) {
    const auto path = In(folder, "\xE8\x84\x9A\xE6\x9C\xAC.txt");
    ASSERT_TRUE(WriteWholeFile(path, Bytes("old\r\n")));
    contract::BreakWrites(path);
    EXPECT_FALSE(WriteWholeFile(path, Bytes("new text\r\n")));
    contract::RestoreWrites();
    EXPECT_EQ(ReadWholeFile(path), Bytes("old\r\n"));
    EXPECT_FALSE(WriteWholeFile(In(folder, "no folder/new.txt"), Bytes("new")));
}

// ---- Threads -----------------------------------------------------------------

constexpr int ThreadCount = 32;
std::atomic<int> gStarted{0};
std::atomic<int> gFinished{0};
std::atomic<std::uint64_t> gParameters{0};
std::atomic<bool> gAllAtOnce{false};
std::thread::id gStarter;

// Records its parameter, then waits for every sibling to have started: they all run at once.
std::uint32_t Sibling(std::int32_t parameter) {
    gParameters.fetch_or(std::uint64_t{1} << parameter);
    if (std::this_thread::get_id() == gStarter) gParameters.fetch_or(std::uint64_t{1} << 63);
    gStarted.fetch_add(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gStarted.load() < ThreadCount && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    if (gStarted.load() == ThreadCount) gAllAtOnce.store(true);
    gFinished.fetch_add(1);
    return 0;
}

TEST(ThreadContract, StartThreadRunsEachRoutineWithItsParameterAllAtOnce) {
    gStarter = std::this_thread::get_id();
    for (int i = 0; i < ThreadCount; ++i) StartThread(Sibling, i);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gFinished.load() < ThreadCount && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(gFinished.load(), ThreadCount);
    EXPECT_EQ(gParameters.load(), (std::uint64_t{1} << ThreadCount) - 1) << "each parameter once, none on this thread";
    EXPECT_TRUE(gAllAtOnce.load());
}

}  // namespace
}  // namespace tavrel

// Whole-file reading and writing, and threads, behave the same on every backend.
#include <gtest/gtest.h>

#include <algorithm>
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
    // The bytes read back, or the problem's number in angle brackets.
    static std::string ReadBack(const std::string& path, std::uint64_t maxBytes = std::uint64_t{1} << 30) {
        const FileRead read = ReadWholeFile(path, maxBytes);
        if (read.problem != FileProblem::NoProblem) return Problem(read.problem);
        return {read.bytes.begin(), read.bytes.end()};
    }
    static std::string Problem(FileProblem problem) {
        std::string text = "<problem ";
        text += std::to_string(static_cast<int>(problem));
        text += '>';
        return text;
    }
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
            ASSERT_EQ(WriteWholeFile(path, Bytes(content)), FileProblem::NoProblem) << name;
            EXPECT_EQ(ReadBack(path), content) << name << ", " << content.size() << " bytes";
        }
    }
    EXPECT_EQ(contract::FolderNames(folder).size(), 2u) << "no temporary is left beside the files";
}

TEST_F(FileContract, MissingFileIsMissing) {
    EXPECT_EQ(ReadWholeFile(In(folder, "missing.txt"), 100).problem, FileProblem::Missing);
    EXPECT_EQ(ReadWholeFile(In(folder, "no folder/missing.txt"), 100).problem, FileProblem::Missing);
}

TEST_F(FileContract, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const auto path = In(folder, "\xE8\x84\x9A\xE6\x9C\xAC.txt");
    ASSERT_EQ(WriteWholeFile(path, Bytes("old\r\n")), FileProblem::NoProblem);
    contract::BreakWrites(path);
    EXPECT_NE(WriteWholeFile(path, Bytes("new text\r\n")), FileProblem::NoProblem);
    contract::RestoreWrites();
    EXPECT_EQ(ReadBack(path), "old\r\n");
    EXPECT_EQ(WriteWholeFile(In(folder, "no folder/new.txt"), Bytes("new")), FileProblem::Missing);
    EXPECT_EQ(contract::FolderNames(folder).size(), 1u) << "only the old file";
}

// A folder is no file: it is neither read nor replaced.
TEST_F(FileContract, AFolderIsNeitherReadNorReplaced) {
    const auto path = In(folder, "folder.txt");
    contract::MakeFolder(path);
    EXPECT_EQ(ReadBack(path), Problem(FileProblem::NotRegular));
    EXPECT_EQ(WriteWholeFile(path, Bytes("new")), FileProblem::NotRegular);
    EXPECT_EQ(ReadBack(path), Problem(FileProblem::NotRegular)) << "still a folder";
    EXPECT_EQ(contract::FolderNames(folder).size(), 1u);
}

// The reader's limit is checked before reading: a file over it gives its size and no bytes.
TEST_F(FileContract, AFileOverTheLimitIsRefusedWithItsSize) {
    const auto path = In(folder, "big.txt");
    ASSERT_EQ(WriteWholeFile(path, Bytes(std::string(1000, 'x'))), FileProblem::NoProblem);
    EXPECT_EQ(ReadBack(path, 1000), std::string(1000, 'x'));
    const FileRead over = ReadWholeFile(path, 999);
    EXPECT_EQ(over.problem, FileProblem::TooLarge);
    EXPECT_EQ(over.size, 1000u);
    EXPECT_TRUE(over.bytes.empty());
    ASSERT_EQ(WriteWholeFile(path, {}), FileProblem::NoProblem);
    EXPECT_EQ(ReadBack(path, 0), "");
}

TEST_F(FileContract, AWriteProtectedFileIsRefusedAndKept) {
    const auto path = In(folder, "kept.txt");
    ASSERT_EQ(WriteWholeFile(path, Bytes("old")), FileProblem::NoProblem);
    contract::SetWriteProtected(path, true);
    EXPECT_EQ(WriteWholeFile(path, Bytes("new")), FileProblem::ReadOnly);
    EXPECT_EQ(ReadBack(path), "old");
    EXPECT_EQ(contract::FolderNames(folder).size(), 1u);
    contract::SetWriteProtected(path, false);
    EXPECT_EQ(WriteWholeFile(path, Bytes("new")), FileProblem::NoProblem);
    EXPECT_EQ(ReadBack(path), "new");
}

// Any name the file system takes can be saved and replaced: the temporary's name is short.
TEST_F(FileContract, NamesOfTheLongestLengthSaveAndLongerOnesLeaveNothing) {
    const std::string longest = std::string(251, 'n') + ".txt";  // 255 bytes
    const auto path = In(folder, longest);
    ASSERT_EQ(WriteWholeFile(path, Bytes("first")), FileProblem::NoProblem);
    ASSERT_EQ(WriteWholeFile(path, Bytes("second")), FileProblem::NoProblem);
    EXPECT_EQ(ReadBack(path), "second");
    EXPECT_NE(WriteWholeFile(In(folder, "n" + longest), Bytes("x")), FileProblem::NoProblem);
    EXPECT_EQ(contract::FolderNames(folder), std::vector<std::string>{longest});
}

// A save removes the temporaries a crashed save left a day or more ago, and
// nothing else: no other name, and no temporary young enough to belong to a
// save still running in another process or on another machine.
TEST_F(FileContract, ASaveRemovesOnlyItsOwnLeftoversOfADayAgo) {
    struct Leftover {
        const char* name;
        int daysAgo;
        bool removed;
    };
    const Leftover leftovers[] = {
        {".tavrel-0123456789abcdef.tmp", 2, true},
        {".tavrel-fedcba9876543210.tmp", 0, false},
        {".tavrel-4000000000-1.tmp", 2, false},
        {".tavrel-4000000000-1", 2, false},
        {".tavrel-00000000ABCDEF00.tmp", 2, false},
        {"notes.tmp", 2, false},
    };
    std::vector<std::string> kept = {"script.txt"};
    for (const Leftover& l : leftovers) {
        contract::MakeFileOfAge(In(folder, l.name), l.daysAgo);
        if (!l.removed) kept.push_back(l.name);
    }
    ASSERT_EQ(WriteWholeFile(In(folder, "script.txt"), Bytes("saved")), FileProblem::NoProblem);
    std::vector<std::string> names = contract::FolderNames(folder);
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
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

// Edit boxes hold any bytes a script file can hold, exactly, on every backend:
// text put in and read back, and text appended, come back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app_events.h"
#include "tests/contract/driver.h"

namespace tavrel {
namespace {

using contract::LineBoxControl;
using contract::ScriptBoxControl;

// Between patterns of a batch: a byte that is no trail byte and no line end,
// so it can neither join a pattern's last byte nor change its line ends.
constexpr char Separator = ' ';

struct PatternSet {
    const char* name;
    std::vector<std::string> patterns;
};

std::string Byte(unsigned b) { return std::string(1, static_cast<char>(b)); }

// Every byte alone, and every byte from 80 up followed by every byte.
PatternSet SinglesAndPairs() {
    PatternSet set{"single bytes and pairs with a high first byte", {}};
    for (unsigned b = 0x01; b <= 0xFF; ++b) set.patterns.push_back(Byte(b));
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) set.patterns.push_back(Byte(lead) + Byte(trail));
    }
    return set;
}

// Line ends alone, in pairs the wrong way round, after a lead byte, and runs of them.
PatternSet LineEnds() {
    PatternSet set{"line ends", {"\r", "\n", "\r\n", "\n\r", "\r\r\n", "\r\n\n", "\r\r", "\n\n", "\r\n\r\n",
                                "a\rb", "a\nb", "a\r\nb", "a\x81\r\nb", "a\x81\nb", "a\x81\rb", "\xD7\xF3\r",
                                "\xD7\xF3\n", "\x81\r\n\x81", "\xFF\r\n", "\x80\n"}};
    return set;
}

// GBK's user-defined areas: each character once, and each area as one run.
PatternSet UserDefinedAreas() {
    PatternSet set{"user-defined areas", {}};
    struct Area {
        unsigned firstLead, lastLead, firstTrail, lastTrail;
    };
    const Area areas[] = {{0xAA, 0xAF, 0xA1, 0xFE}, {0xF8, 0xFE, 0xA1, 0xFE}, {0xA1, 0xA7, 0x40, 0xA0}};
    for (const Area& a : areas) {
        std::string run;
        for (unsigned lead = a.firstLead; lead <= a.lastLead; ++lead) {
            for (unsigned trail = a.firstTrail; trail <= a.lastTrail; ++trail) {
                if (trail == 0x7F) continue;
                set.patterns.push_back(Byte(lead) + Byte(trail));
                run += set.patterns.back();
            }
        }
        set.patterns.push_back(run);
    }
    return set;
}

// The patterns between separators, in lines of a few dozen: editors that wrap
// lines slow down badly on one very long line.
std::string Join(const std::vector<std::string>& patterns, std::size_t from, std::size_t to) {
    std::string text(1, Separator);
    for (std::size_t i = from; i < to; ++i) {
        text += patterns[i];
        text += Separator;
        if ((i - from) % 32 == 31) text += "\r\n ";
    }
    return text;
}

// How one text goes through a box and comes back.
using RoundTrip = std::string (*)(std::int32_t control, const std::string& text);

std::string SetThenRead(std::int32_t control, const std::string& text) {
    SetEditBoxText(control, text);
    return EditBoxText(control);
}

// Appended after a text already there, in two pieces; only the appended part is compared.
std::string AppendThenRead(std::int32_t control, const std::string& text) {
    const std::string before = "x\r\n";
    SetEditBoxText(control, before);
    const std::size_t half = text.size() / 2;
    AppendToEditBox(control, text.substr(0, half));
    AppendToEditBox(control, text.substr(half));
    const std::string all = EditBoxText(control);
    return all.starts_with(before) ? all.substr(before.size()) : "(the text before changed)" + all;
}

// Patterns [from, to) that do not come back exactly: the whole batch first, then
// chunks, then single patterns, so a backend that fails many stays quick to measure.
void CollectMismatches(RoundTrip trip, std::int32_t control, const std::vector<std::string>& patterns,
                       std::size_t from, std::size_t to, std::size_t chunk, std::vector<std::size_t>& bad) {
    const std::string text = Join(patterns, from, to);
    if (trip(control, text) == text) return;
    if (to - from == 1) {
        bad.push_back(from);
        return;
    }
    for (std::size_t start = from; start < to; start += chunk) {
        CollectMismatches(trip, control, patterns, start, std::min(start + chunk, to), chunk > 16 ? chunk / 16 : 1, bad);
    }
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    return out;
}

class EditBoxContract : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(contract::OpenWindow()); }

    // Runs every pattern of the set through the box; reports and counts those that change.
    static void ExpectExact(RoundTrip trip, const char* how, std::int32_t control, const PatternSet& set) {
        std::vector<std::size_t> bad;
        CollectMismatches(trip, control, set.patterns, 0, set.patterns.size(), 256, bad);
        std::printf("[ mismatch ] %s, %s, %s: %zu of %zu\n", control == ScriptBoxControl ? "script box" : "line box",
                    how, set.name, bad.size(), set.patterns.size());
        for (std::size_t i = 0; i < bad.size() && i < 8; ++i) {
            const std::string text = Join(set.patterns, bad[i], bad[i] + 1);
            ADD_FAILURE() << how << ": " << Hex(text) << "came back as " << Hex(trip(control, text));
        }
        EXPECT_EQ(bad.size(), 0u) << set.name;
    }
};

TEST_F(EditBoxContract, EveryByteAndPairComesBackExactlyFromTheScriptBox) {
    const PatternSet sets[] = {SinglesAndPairs(), LineEnds(), UserDefinedAreas()};
    for (const PatternSet& set : sets) {
        ExpectExact(SetThenRead, "set", ScriptBoxControl, set);
        ExpectExact(AppendThenRead, "append", ScriptBoxControl, set);
    }
}

TEST_F(EditBoxContract, EveryByteAndPairComesBackExactlyFromTheLineBox) {
    const PatternSet sets[] = {SinglesAndPairs(), LineEnds()};
    for (const PatternSet& set : sets) ExpectExact(SetThenRead, "set", LineBoxControl, set);
}

// Texts that end where a character or a line end is cut, and appends that complete it.
TEST_F(EditBoxContract, CutCharactersAndLineEndsAtTheEdgesComeBackExactly) {
    struct Case {
        const char* first;
        const char* appended;
    };
    const Case cases[] = {
        {"a\x81", ""},        {"\x81", "\x40"},     {"a\r", "\nb"},     {"a\r", "\r\n"},
        {"\xD7", "\xF3"},     {"\xD7\xF3\r", "\n"}, {"\r\n", "\r\n"},   {"\xFE", "\xFE"},
        {"\x81\r\n", "\x81"}, {"", "\r"},           {"\n", ""},         {"a\x81\r\nb", "\x81\nb"},
    };
    for (const std::int32_t control : {ScriptBoxControl, LineBoxControl}) {
        for (const Case& c : cases) {
            const std::string first = c.first, appended = c.appended;
            SetEditBoxText(control, first);
            EXPECT_EQ(Hex(EditBoxText(control)), Hex(first)) << "control " << control;
            AppendToEditBox(control, appended);
            EXPECT_EQ(Hex(EditBoxText(control)), Hex(first + appended)) << "control " << control;
        }
    }
}

// Appends from worker threads, while the UI thread runs its loop, land after the last byte.
std::atomic<int> gWorkersDone{0};
const std::string WorkerLine = "\xD7\xF3\xBC\xFC\x81\r\n";  // 左键, a lone lead byte, a line end

std::uint32_t AppendFromWorker(std::int32_t control) {
    for (int i = 0; i < 10; ++i) AppendToEditBox(control, WorkerLine);
    gWorkersDone.fetch_add(1);
    return 0;
}

// A line as long as the script box keeps up with (10 MB where it names no
// limit), unwrapped, comes back whole through sets and appends.
TEST_F(EditBoxContract, TheLongestLineTheScriptBoxKeepsUpWithComesBackWholeThroughAppends) {
    const std::size_t longest = ScriptBoxCapacity().line != 0 ? ScriptBoxCapacity().line : 10'000'000;
    const std::string click = "\xD7\xF3\xBC\xFC\xB5\xE3\xBB\xF7\xA3\xA8" "1\xA3\xAC" "2\xA3\xA9\r\n";  // 左键点击（1，2）
    const std::string line = std::string(longest - 2, 'x') + "\xD3\xD2";  // …右
    SetEditBoxText(ScriptBoxControl, "");
    SetEditBoxStyle(ScriptBoxControl, {false, false});
    SetEditBoxText(ScriptBoxControl, line + "\r\n");
    EXPECT_TRUE(EditBoxText(ScriptBoxControl) == line + "\r\n");
    AppendToEditBox(ScriptBoxControl, click);
    EXPECT_TRUE(EditBoxText(ScriptBoxControl) == line + "\r\n" + click);
    // Without a line end the appended text continues the long line.
    SetEditBoxText(ScriptBoxControl, line.substr(4));
    AppendToEditBox(ScriptBoxControl, "yz\r\n");
    AppendToEditBox(ScriptBoxControl, click);
    EXPECT_TRUE(EditBoxText(ScriptBoxControl) == line.substr(4) + "yz\r\n" + click);
    SetEditBoxText(ScriptBoxControl, "");
    SetEditBoxStyle(ScriptBoxControl, {});
}

// A style changes how the box shows its text, never the text; the program's
// own edits go in while the user may not type.
TEST_F(EditBoxContract, StylesKeepTheTextAndTheProgramsEditsGoInWhileReadOnly) {
    const std::string text = "\xD7\xF3\xBC\xFC\r\nline two, long enough to wrap in a narrow box of this width\r\n\x81";
    SetEditBoxText(ScriptBoxControl, text);
    std::string want = text;
    const EditBoxStyle styles[] = {{false, false}, {false, true}, {true, true}, {true, false}, {false, true}, {true, false}};
    for (const EditBoxStyle& style : styles) {
        SCOPED_TRACE(testing::Message() << "wrap " << style.wrap << ", read-only " << style.readOnly);
        SetEditBoxStyle(ScriptBoxControl, style);
        EXPECT_EQ(Hex(EditBoxText(ScriptBoxControl)), Hex(want));
        EXPECT_EQ(EditBoxLength(ScriptBoxControl) > 0, true);
        AppendToEditBox(ScriptBoxControl, "\r\n+");
        want += "\r\n+";
        EXPECT_EQ(Hex(EditBoxText(ScriptBoxControl)), Hex(want));
    }
    SetEditBoxText(ScriptBoxControl, "");
    EXPECT_EQ(EditBoxLength(ScriptBoxControl), 0u);
}

// What the user types into the script box is reported to the application with
// how much the text grew; the program's own edits are not, and a read-only box takes nothing.
TEST_F(EditBoxContract, TypingIsReportedOnceTheChangeIsDoneAndOnlyTyping) {
    SetEditBoxText(ScriptBoxControl, "x\r\n");
    AppendToEditBox(ScriptBoxControl, "y");
    contract::PumpFor(100);
    EXPECT_TRUE(test::TakeAppEvents().edits.empty()) << "the program's own edits were reported";
    contract::TypeIntoScriptBox("abc");
    std::size_t inserted = 0;
    for (int i = 0; i < 100 && inserted < 3; ++i) {
        contract::PumpFor(20);
        for (const auto& [control, count] : test::TakeAppEvents().edits) {
            EXPECT_EQ(control, ScriptBoxControl);
            inserted += count;
        }
    }
    EXPECT_EQ(inserted, 3u);
    EXPECT_EQ(EditBoxText(ScriptBoxControl), "x\r\nyabc");
    SetEditBoxStyle(ScriptBoxControl, {true, true});
    contract::TypeIntoScriptBox("d");
    contract::PumpFor(200);
    EXPECT_EQ(EditBoxText(ScriptBoxControl), "x\r\nyabc") << "typed into a read-only box";
    EXPECT_TRUE(test::TakeAppEvents().edits.empty());
    SetEditBoxStyle(ScriptBoxControl, {});
    SetEditBoxText(ScriptBoxControl, "");
}

// Work run serialised from worker threads is never cut into by another's, its
// own edits of the window included, and the caller goes on once it is done.
struct SerialWork {
    std::string seen;
    bool whole = true;
};

void AppendAndCheck(void* data) {
    auto& work = *static_cast<SerialWork*>(data);
    const std::string before = EditBoxText(LineBoxControl);
    AppendToEditBox(LineBoxControl, "ab");
    work.seen = EditBoxText(LineBoxControl);
    work.whole = work.whole && work.seen == before + "ab";
}

std::atomic<int> gSerialDone{0};
std::atomic<bool> gSerialWhole{true};

std::uint32_t SerialFromWorker(std::int32_t) {
    for (int i = 0; i < 10; ++i) {
        SerialWork work;
        RunSerialised(AppendAndCheck, &work);
        if (!work.whole) gSerialWhole.store(false);
    }
    gSerialDone.fetch_add(1);
    return 0;
}

TEST_F(EditBoxContract, SerialisedWorkRunsWholeFromAnyThread) {
    SetEditBoxText(LineBoxControl, "");
    SerialWork onUi;
    RunSerialised(AppendAndCheck, &onUi);
    EXPECT_EQ(onUi.seen, "ab");
    gSerialDone.store(0);
    for (int i = 0; i < 4; ++i) StartThread(SerialFromWorker, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gSerialDone.load() < 4 && std::chrono::steady_clock::now() < end) contract::PumpFor(10);
    ASSERT_EQ(gSerialDone.load(), 4);
    EXPECT_TRUE(gSerialWhole.load());
    std::string want;
    for (int i = 0; i < 41; ++i) want += "ab";
    EXPECT_EQ(EditBoxText(LineBoxControl), want);
    SetEditBoxText(LineBoxControl, "");
}

TEST_F(EditBoxContract, AppendsFromWorkerThreadsLandAfterTheLastByte) {
    for (const std::int32_t control : {ScriptBoxControl, LineBoxControl}) {
        gWorkersDone.store(0);
        SetEditBoxText(control, "x\r");
        for (int i = 0; i < 4; ++i) StartThread(AppendFromWorker, control);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gWorkersDone.load() < 4 && std::chrono::steady_clock::now() < end) contract::PumpFor(10);
        ASSERT_EQ(gWorkersDone.load(), 4);
        std::string want = "x\r";
        for (int i = 0; i < 40; ++i) want += WorkerLine;
        EXPECT_EQ(Hex(EditBoxText(control)), Hex(want)) << "control " << control;
    }
}

}  // namespace
}  // namespace tavrel

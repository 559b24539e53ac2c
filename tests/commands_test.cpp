#include "app/commands.h"

#include "app/window_layout.h"
#include "tests/sim/sim_fixture.h"
#include "text/messages.h"
#include "text/script.h"

namespace tavrel {
namespace {

using Bytes = std::vector<unsigned char>;

class CommandsTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(StartTavrel());
    }
    // Holds key down for one tick and lets the command's thread finish.
    void PressKey(std::int32_t key, std::int32_t modifier = 0) {
        if (modifier != 0) sim::SetKey(modifier, true);
        sim::SetKey(key, true);
        sim::Tick();
        sim::SetKey(key, false);
        if (modifier != 0) sim::SetKey(modifier, false);
        sim::Tick();
        ASSERT_TRUE(sim::WaitSettled());
    }
};

TEST_F(CommandsTest, StartUpMakesTheWindowPointsTheDialogAndBindsFourKeys) {
    EXPECT_TRUE(sim::WindowCreated());
    const auto dialog = sim::Dialog();
    EXPECT_EQ(dialog.initialDirectory, sim::ProgramFolder);
    EXPECT_EQ(dialog.filterDescription, "\xCE\xC4\xB1\xBE\xCE\xC4\xBC\xFE\xA3\xA8*.txt\xA3\xA9");
    EXPECT_EQ(dialog.defaultExtension, "txt");
    const auto& table = HotkeyTable();
    ASSERT_EQ(table.size(), 4u);
    const std::int32_t keys[] = {KeyF7, KeyF8, KeyF9, KeyF10};
    const HotkeyCallback routines[] = {RecordLeftClick, RecordRightClick, StartPlayback, StopPlayback};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table[i].key, keys[i]);
        EXPECT_EQ(table[i].routine, routines[i]);
        EXPECT_EQ(table[i].modifiers, 0);
        EXPECT_EQ(table[i].otherKey, 0);
        EXPECT_FALSE(table[i].direct);
    }
    EXPECT_EQ(sim::PeriodicTimer().period, 10);
    EXPECT_EQ(sim::PeriodicTimer().starts, 1);
    EXPECT_EQ(EditBoxText(DelayBox), "1000");
    EXPECT_EQ(EditBoxText(ScriptBox), "");
}

TEST_F(CommandsTest, WindowTableHoldsTheLayout) {
    const WindowSpec& w = MainWindow();
    EXPECT_EQ(w.caption, "Tavrel - tavrel.example.org");
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{50, 50, 306, 317}));
    ASSERT_EQ(w.controls.size(), static_cast<std::size_t>(ControlCount));
    const ControlSpec& script = w.controls[ScriptBox];
    EXPECT_EQ(script.kind, ControlKind::ScriptEdit);
    EXPECT_EQ((std::array{script.x, script.y, script.width, script.height}), (std::array{110, 6, 186, 232}));
    const ControlSpec& help = w.controls[HelpLabel];
    EXPECT_EQ(help.text.substr(0, 2), "F7");
    EXPECT_NE(help.text.find("\r\n\r\nF9"), std::string_view::npos);
    EXPECT_TRUE(help.text.ends_with("  tavrel.example.org"));
    EXPECT_EQ(w.controls[LoadScriptButton].x, 24);
}

TEST_F(CommandsTest, F7AndF8RecordTheCursorWithoutModifiers) {
    sim::SetCursor(640, 360);
    PressKey(KeyF7);
    sim::SetCursor(-3, 12);
    PressKey(KeyF8);
    PressKey(KeyF7, KeyControl);
    EXPECT_EQ(EditBoxText(ScriptBox), FormatClickLine(LineKind::LeftClick, 640, 360) +
                                          FormatClickLine(LineKind::RightClick, -3, 12));
}

TEST_F(CommandsTest, RecordingAppendsAfterTheLastByte) {
    SetEditBoxText(ScriptBox, "typed by hand");  // no line end: the line is appended right after
    sim::SetCursor(1, 2);
    PressKey(KeyF7);
    EXPECT_EQ(EditBoxText(ScriptBox), "typed by hand" + FormatClickLine(LineKind::LeftClick, 1, 2));
}

TEST_F(CommandsTest, AddDelayTakesTheBoxTextAsItIs) {
    for (const char* delay : {"250", "", "x1"}) {
        SetEditBoxText(ScriptBox, "");
        SetEditBoxText(DelayBox, delay);
        sim::PressButton(AddDelayButton);
        EXPECT_EQ(EditBoxText(ScriptBox), FormatDelayLine(delay));
    }
}

TEST_F(CommandsTest, F9PlaysAndF10Stops) {
    SetEditBoxText(ScriptBox, FormatClickLine(LineKind::LeftClick, 5, 6));
    PressKey(KeyF9);
    PressKey(KeyF9);  // a second player beside the first
    EXPECT_EQ(sim::ThreadsAlive(), 2);
    ASSERT_TRUE(sim::RunUntil(500));
    PressKey(KeyF10);
    ASSERT_TRUE(sim::RunUntilIdle());
    EXPECT_EQ(sim::MouseLog().size(), 4u);  // one press and release per player
}

TEST_F(CommandsTest, AHotkeyWhoseThreadCannotStartIsLostSaidOnceAndTheNextOneWorks) {
    sim::SetCursor(640, 360);
    sim::FailThreads(true);
    PressKey(KeyF7);
    PressKey(KeyF8);
    EXPECT_EQ(EditBoxText(ScriptBox), "");
    EXPECT_EQ(sim::ThreadsAlive(), 0);
    EXPECT_EQ(sim::Messages(), std::vector<std::string>{std::string(MsgNoThread)});
    sim::FailThreads(false);
    PressKey(KeyF7);
    EXPECT_EQ(EditBoxText(ScriptBox), FormatClickLine(LineKind::LeftClick, 640, 360));
}

TEST_F(CommandsTest, SaveThenLoadRestoresTheScriptByteForByte) {
    const ByteText script = FormatClickLine(LineKind::LeftClick, 1, 2) + "\r\n" + FormatDelayLine("9") + "\xB0\xA1";
    SetEditBoxText(ScriptBox, script);
    sim::AnswerDialog("a.txt");
    sim::PressButton(SaveScriptButton);
    EXPECT_EQ(sim::File("a.txt"), TextToBytes(script));
    SetEditBoxText(ScriptBox, "other");
    sim::AnswerDialog("a.txt");
    sim::PressButton(LoadScriptButton);
    EXPECT_EQ(EditBoxText(ScriptBox), script);
    const auto dialog = sim::Dialog();
    EXPECT_EQ(dialog.modesShown, (std::vector<DialogMode>{DialogMode::Save, DialogMode::Open}));
    EXPECT_EQ(dialog.offeredNames, (std::vector<std::string>{"", "a.txt"}));  // the name is kept
    EXPECT_TRUE(sim::Messages().empty());
}

TEST_F(CommandsTest, SavingAddsTheDefaultExtensionBeforeTheReplaceQuestionAndOpeningAddsNothing) {
    struct Case {
        const char* typed;
        bool replace;             // the user's answer if asked whether to replace
        const char* written;      // the file that holds the script afterwards, or "" for none
        const char* askedAbout;   // the name the replace question named, or "" for none
    };
    const Case cases[] = {
        {"first", true, "first.txt", "first.txt"},     // first.txt exists: asked about it, not about "first"
        {"first", false, "", "first.txt"},            // declined: nothing written
        {"fresh", true, "fresh.txt", ""},
        {"notes.md", true, "notes.md", ""},           // a name with an extension keeps it
        {"v1.2/fresh", true, "v1.2/fresh.txt", ""},   // only the last component counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sim::Reset();
        ASSERT_TRUE(StartTavrel());
        sim::SetFile("first.txt", Bytes{'o', 'l', 'd'});
        sim::MakeFolder("v1.2");
        SetEditBoxText(ScriptBox, "new");
        sim::AnswerDialog(c.typed, c.replace);
        sim::PressButton(SaveScriptButton);
        const auto asked = sim::Dialog().replaceQuestions;
        EXPECT_EQ(asked, *c.askedAbout ? std::vector<std::string>{c.askedAbout} : std::vector<std::string>{});
        if (*c.written) {
            EXPECT_EQ(sim::File(c.written), (Bytes{'n', 'e', 'w'}));
        } else {
            EXPECT_EQ(sim::File("first.txt"), (Bytes{'o', 'l', 'd'}));
        }
        if (std::string_view(c.typed) != c.written) {
            EXPECT_FALSE(sim::File(c.typed).has_value());
        }
    }
    // Opening a file without an extension opens that very file.
    sim::SetFile("noext", Bytes{'n', 'o'});
    sim::SetFile("noext.txt", Bytes{'t', 'x', 't'});
    sim::AnswerDialog("noext");
    sim::PressButton(LoadScriptButton);
    EXPECT_EQ(EditBoxText(ScriptBox), "no");
}

// A zero byte ends the text, and the user is told so: the file, and how many
// of its bytes were kept, so that no one saves a cut file back unaware.
TEST_F(CommandsTest, LoadingStopsAtAZeroByteAndSaysSoAndAnEmptyFileEmptiesTheBox) {
    const std::string before = FormatClickLine(LineKind::LeftClick, 1, 2);  // 18 bytes
    std::string file = before + std::string(1, '\0') + FormatClickLine(LineKind::RightClick, 3000, 4000);
    ASSERT_EQ(file.size(), 43u);
    sim::SetFile("z.txt", Bytes(file.begin(), file.end()));
    sim::AnswerDialog("z.txt");
    sim::PressButton(LoadScriptButton);
    EXPECT_EQ(EditBoxText(ScriptBox), before);
    ASSERT_EQ(sim::Messages().size(), 1u);
    // 脚本只读入了一部分：z.txt
    // 文件含有零字节，只读入了它之前的 18 字节（共 43 字节）
    EXPECT_EQ(sim::Messages()[0],
              "\xBD\xC5\xB1\xBE\xD6\xBB\xB6\xC1\xC8\xEB\xC1\xCB\xD2\xBB\xB2\xBF\xB7\xD6\xA3\xBAz.txt\r\n"
              "\xCE\xC4\xBC\xFE\xBA\xAC\xD3\xD0\xC1\xE3\xD7\xD6\xBD\xDA\xA3\xAC\xD6\xBB\xB6\xC1\xC8\xEB\xC1\xCB\xCB\xFC"
              "\xD6\xAE\xC7\xB0\xB5\xC4 18 \xD7\xD6\xBD\xDA\xA3\xA8\xB9\xB2 43 \xD7\xD6\xBD\xDA\xA3\xA9");
    sim::SetFile("empty.txt", {});
    sim::AnswerDialog("empty.txt");
    sim::PressButton(LoadScriptButton);
    EXPECT_EQ(EditBoxText(ScriptBox), "");
    sim::SetFile("lead.txt", Bytes{0, 'x'});
    sim::AnswerDialog("lead.txt");
    sim::PressButton(LoadScriptButton);
    EXPECT_EQ(EditBoxText(ScriptBox), "");
    EXPECT_EQ(sim::Messages().size(), 2u) << "an empty file is no cut one; a file cut at its first byte is";
}

TEST_F(CommandsTest, CancelledDialogsChangeNothing) {
    SetEditBoxText(ScriptBox, "keep");
    sim::PressButton(SaveScriptButton);
    sim::PressButton(LoadScriptButton);
    EXPECT_EQ(EditBoxText(ScriptBox), "keep");
    EXPECT_TRUE(sim::Messages().empty());
}

// Each refused save names the file and the reason, keeps the old file and the script.
TEST_F(CommandsTest, RefusedSavesKeepTheOldFileAndTheScriptAndSayWhy) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string reason;
    };
    const Case cases[] = {
        {"write-protected", [] { sim::SetReadOnly("old.txt", true); }, "\xCE\xC4\xBC\xFE\xCA\xC7\xD6\xBB\xB6\xC1\xB5\xC4"},
        {"folder not writable", [] { sim::SetFolderReadOnly("", true); }, "\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xBF\xC9\xD0\xB4"},
        {"disk full", [] { sim::FailWrites(FileProblem::NoSpace); }, "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3"},
        {"other failure", [] { sim::FailWrites(FileProblem::Failed); }, "\xD0\xB4\xC8\xEB\xB3\xF6\xB4\xED"},
        // 符号链接属于其他用户且位于公共文件夹中，不予跟随
        {"another user's link", [] { sim::FailWrites(FileProblem::LinkRefused); },
         "\xB7\xFB\xBA\xC5\xC1\xB4\xBD\xD3\xCA\xF4\xD3\xDA\xC6\xE4\xCB\xFB\xD3\xC3\xBB\xA7\xC7\xD2\xCE\xBB\xD3\xDA"
         "\xB9\xAB\xB9\xB2\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xA3\xAC\xB2\xBB\xD3\xE8\xB8\xFA\xCB\xE6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ASSERT_TRUE(StartTavrel());
        sim::SetFile("old.txt", Bytes{'o', 'l', 'd'});
        c.arrange();
        SetEditBoxText(ScriptBox, "new script");
        sim::AnswerDialog("old.txt");
        sim::PressButton(SaveScriptButton);
        EXPECT_EQ(sim::File("old.txt"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(EditBoxText(ScriptBox), "new script");
        ASSERT_EQ(sim::Messages().size(), 1u);
        // 无法保存脚本：old.txt, the reason on the next line.
        EXPECT_EQ(sim::Messages()[0], "\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xBD\xC5\xB1\xBE\xA3\xBAold.txt\r\n" + c.reason);
    }
}

// When the system took the old file away and the new one could not take its
// name, the message names the file that holds the new content.
TEST_F(CommandsTest, ASaveKeptAsideNamesTheFileHoldingTheNewContent) {
    sim::MakeFolder("docs");
    sim::SetFile("docs/old.txt", Bytes{'o', 'l', 'd'});
    sim::FailWrites(FileProblem::KeptAside);
    SetEditBoxText(ScriptBox, "new script");
    sim::AnswerDialog("docs/old.txt");
    sim::PressButton(SaveScriptButton);
    EXPECT_EQ(sim::File("docs/" + sim::KeptName), (Bytes{'n', 'e', 'w', ' ', 's', 'c', 'r', 'i', 'p', 't'}));
    EXPECT_EQ(EditBoxText(ScriptBox), "new script");
    ASSERT_EQ(sim::Messages().size(), 1u);
    // 无法保存脚本：docs/old.txt, then 原文件已被系统移走，新内容保存在 docs/<the temporary>.
    EXPECT_EQ(sim::Messages()[0],
              "\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xBD\xC5\xB1\xBE\xA3\xBA" "docs/old.txt\r\n"
              "\xD4\xAD\xCE\xC4\xBC\xFE\xD2\xD1\xB1\xBB\xCF\xB5\xCD\xB3\xD2\xC6\xD7\xDF\xA3\xAC\xD0\xC2\xC4\xDA\xC8\xDD"
              "\xB1\xA3\xB4\xE6\xD4\xDA docs/" + sim::KeptName);
}

// Each refused load names the file and the reason at once, and keeps the user's script.
TEST_F(CommandsTest, RefusedLoadsKeepTheScriptAndSayWhy) {
    struct Case {
        const char* file;
        void (*arrange)();
        std::string reason;
    };
    const Case cases[] = {
        {"missing.txt", [] {}, "\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA"},
        {"fifo.txt", [] { sim::SetFileKind("fifo.txt", sim::FileKind::Special); }, "\xB2\xBB\xCA\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE"},
        {"folder.txt", [] { sim::SetFileKind("folder.txt", sim::FileKind::Folder); }, "\xB2\xBB\xCA\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE"},
        // One byte over the limit reads as the next whole megabyte: 文件太大（65 MB，上限 64 MB）.
        {"big.txt", [] { sim::SetFile("big.txt", Bytes(ScriptSizeLimit + 1, 'x')); },
         "\xCE\xC4\xBC\xFE\xCC\xAB\xB4\xF3\xA3\xA8" "65 MB\xA3\xAC\xC9\xCF\xCF\xDE 64 MB\xA3\xA9"},
        // Memory running out while loading: 内存不足, not a crash.
        {"any.txt", [] {
             sim::SetFile("any.txt", Bytes{'a'});
             sim::FailAllocations(true);
         },
         "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sim::Reset();
        ASSERT_TRUE(StartTavrel());
        c.arrange();
        SetEditBoxText(ScriptBox, "unsaved work");
        sim::AnswerDialog(c.file);
        sim::PressButton(LoadScriptButton);
        EXPECT_EQ(EditBoxText(ScriptBox), "unsaved work");
        ASSERT_EQ(sim::Messages().size(), 1u);
        // 无法读入脚本：<file>, the reason on the next line.
        EXPECT_EQ(sim::Messages()[0], "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xBD\xC5\xB1\xBE\xA3\xBA" + std::string(c.file) +
                                          "\r\n" + c.reason);
        EXPECT_EQ(sim::BusyCalls(), (std::vector<bool>{true, false}));
    }
}

TEST_F(CommandsTest, AScriptOfExactlyTheLimitLoadsWhileShowingBusy) {
    Bytes bytes(ScriptSizeLimit, 'a');
    bytes[0] = 'b';
    sim::SetFile("limit.txt", bytes);
    sim::AnswerDialog("limit.txt");
    sim::PressButton(LoadScriptButton);
    const std::string text = EditBoxText(ScriptBox);
    EXPECT_EQ(text.size(), ScriptSizeLimit);
    EXPECT_EQ(text.substr(0, 2), "ba");
    EXPECT_TRUE(sim::Messages().empty());
    EXPECT_EQ(sim::BusyCalls(), (std::vector<bool>{true, false}));
}

TEST(StartUp, NoWindowMeansNoHotkeys) {
    sim::Reset();
    ClearHotkeys();
    sim::FailWindow(true);
    EXPECT_EQ(RunTavrel(), 1);
    EXPECT_TRUE(HotkeyTable().empty());
    sim::Reset();
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST_F(CommandsTest, PlayersRecordersAndTheMonitorRunTogether) {
    SetEditBoxText(ScriptBox, FormatClickLine(LineKind::LeftClick, 1, 1) + FormatDelayLine("10") +
                                  FormatClickLine(LineKind::RightClick, 2, 2));
    for (int i = 0; i < 3; ++i) PressKey(KeyF9);
    for (int i = 0; i < 30; ++i) {
        sim::SetCursor(i, -i);
        sim::SetKey(KeyF7, true);
        sim::Tick();  // the recording thread runs while players are released below
        ASSERT_TRUE(sim::RunUntil(100 * (i + 1)));
        sim::SetKey(KeyF7, false);
        sim::Tick();
    }
    PressKey(KeyF10);
    ASSERT_TRUE(sim::RunUntilIdle());
    const auto lines = SplitText(EditBoxText(ScriptBox), LineEnd);
    EXPECT_EQ(lines.size(), 3u + 30u);
    EXPECT_EQ(lines.back(), TextLeft(FormatClickLine(LineKind::LeftClick, 29, -29), TextLength(lines.back())));
    // Three players, each a pass of two clicks from 0 to 3010 ms, stopped at 3000: one pass each.
    EXPECT_EQ(sim::MouseLog().size(), 3u * 2 * 2);
    EXPECT_EQ(sim::NowMilliseconds(), 3010);
}

}  // namespace
}  // namespace tavrel

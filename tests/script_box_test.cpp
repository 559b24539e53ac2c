#include "app/script_box.h"

#include "app/script_view.h"
#include "app/window_layout.h"
#include "tests/sim/sim_fixture.h"
#include "text/messages.h"

namespace tavrel {
namespace {

// A box that keeps up with lines of 2^18 bytes and scripts of 2^20, as Wine's edit control does.
constexpr EditBoxCapacity Narrow{std::size_t{1} << 18, std::size_t{1} << 20};
const std::string Click = "\xD7\xF3\xBC\xFC\xB5\xE3\xBB\xF7\xA3\xA8" "1\xA3\xAC" "2\xA3\xA9\r\n";  // 左键点击（1，2）

// A script whose middle line is length bytes long and ends in 右.
std::string WithLine(std::size_t length) { return Click + std::string(length - 2, 'x') + "\xD3\xD2\r\n" + Click; }

TEST(ScriptViewTest, EachLineLengthIsShownSoThatTheBoxStaysQuick) {
    struct Case {
        std::size_t line;
        EditBoxCapacity capacity;
        bool wrap, inPart;
    } const cases[] = {
        {300, Narrow, true, false},
        {UnwrapLineLength, Narrow, true, false},
        {UnwrapLineLength + 1, Narrow, false, false},
        {std::size_t{1} << 18, Narrow, false, false},
        {(std::size_t{1} << 18) + 1, Narrow, true, true},
        {std::size_t{10} << 20, Narrow, true, true},
        {std::size_t{10} << 20, {}, false, false},  // a box with no limit shows it whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string script = WithLine(c.line);
        const ScriptView view = ChooseScriptView(script, c.capacity);
        EXPECT_EQ(view.style.wrap, c.wrap);
        EXPECT_EQ(view.inPart, c.inPart);
        EXPECT_EQ(view.style.readOnly, c.inPart);
    }
}

TEST(ScriptViewTest, APartShowsTheStartOfLongLinesAndOfLongScriptsWithTheirLengths) {
    // A long line keeps its first 200 bytes, never half a character, and says how long it is.
    const std::string line = "a" + std::string(300, '\xB0');  // a, then 150 characters 啊 (B0 B0)
    const std::string part = ShownPart(Click + line + "\r\n" + Click, {100, 0});
    const std::string notice = FillText(MsgLineNotShown, {"301"});
    EXPECT_EQ(part, Click + "a" + std::string(198, '\xB0') + notice + "\r\n" + Click);
    // A long script shows whole lines up to the capacity, then its length.
    std::string many;
    while (many.size() < 5000) many += Click;
    const std::string shown = ShownPart(many, {0, 1000});
    ASSERT_TRUE(shown.ends_with(FillText(MsgScriptNotShown, {std::to_string(many.size())}) + "\r\n"));
    const std::string lines = shown.substr(0, shown.size() - FillText(MsgScriptNotShown, {std::to_string(many.size())}).size() - 2);
    EXPECT_GE(lines.size(), 1000u);
    EXPECT_LT(lines.size(), 1000u + Click.size());
    EXPECT_EQ(lines, many.substr(0, lines.size()));
}

class ScriptBoxTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(CreateMainWindow(MainWindow()));
        sim::SetCapacity(Narrow);
    }
};

// A script too long to show whole is shown in part, read-only, and comes back
// whole through appends, also appends that make its last line too long.
TEST_F(ScriptBoxTest, AScriptShownInPartComesBackWholeThroughAppends) {
    const std::string script = WithLine(std::size_t{1} << 19);
    SetScript(script);
    EXPECT_TRUE(sim::Style(ScriptBox).readOnly);
    EXPECT_LT(EditBoxLength(ScriptBox), 1000u);
    EXPECT_TRUE(ScriptText() == script);
    AppendScript(Click);
    EXPECT_TRUE(ScriptText() == script + Click);
    EXPECT_TRUE(EditBoxText(ScriptBox).ends_with(Click + Click));
    // A short script afterwards is shown whole and may be edited again.
    SetScript(Click);
    EXPECT_EQ(sim::Style(ScriptBox), (EditBoxStyle{true, false}));
    EXPECT_EQ(EditBoxText(ScriptBox), Click);
    // Appended text that continues a line kept aside past what the box keeps up with.
    const std::string start((std::size_t{1} << 18) + 1, 'y');
    SetScript(Click + start);
    AppendScript("yy");
    AppendScript("y\r\n");
    EXPECT_TRUE(ScriptText() == Click + start + "yyy\r\n");
    EXPECT_TRUE(sim::Style(ScriptBox).readOnly);
    EXPECT_TRUE(EditBoxText(ScriptBox).ends_with(FillText(MsgLineNotShown, {std::to_string(start.size() + 3)}) + "\r\n"));
}

TEST_F(ScriptBoxTest, TextPutInTheBoxFromOutsideReplacesTheScriptKeptAside) {
    SetScript(WithLine(std::size_t{1} << 19));
    SetEditBoxText(ScriptBox, "typed");  // as another program's WM_SETTEXT does
    AppendScript(Click);
    EXPECT_EQ(ScriptText(), "typed" + Click);
    EXPECT_FALSE(sim::Style(ScriptBox).readOnly);
}

// What the user types or pastes: a long line stops wrapping, and wraps again once the box is short.
TEST_F(ScriptBoxTest, ALongLinePastedByTheUserStopsWrappingUntilTheBoxIsShortAgain) {
    SetScript(Click);
    sim::Type(ScriptBox, std::string(UnwrapLineLength / 2, 'z'));  // not enough to look at
    EXPECT_TRUE(sim::Style(ScriptBox).wrap);
    sim::Type(ScriptBox, std::string(UnwrapLineLength, 'z'));
    EXPECT_FALSE(sim::Style(ScriptBox).wrap);
    EXPECT_FALSE(sim::Style(ScriptBox).readOnly);
    SetEditBoxText(ScriptBox, "short");  // the user deleted the line
    OnEditBoxChanged(ScriptBox, 0);
    EXPECT_TRUE(sim::Style(ScriptBox).wrap);
    // A paste too long to show whole is shown in part like a loaded script.
    sim::Type(ScriptBox, std::string((std::size_t{1} << 18) + 1, 'w'));
    EXPECT_TRUE(sim::Style(ScriptBox).readOnly);
    EXPECT_EQ(ScriptText(), "short" + std::string((std::size_t{1} << 18) + 1, 'w'));
}

}  // namespace
}  // namespace tavrel

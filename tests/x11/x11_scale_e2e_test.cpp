// The real tavrel program on private X servers whose desktop publishes Xft.dpi
// 96 and 192: the window and its controls grow by the factor, recorded and
// replayed clicks stay plain screen pixels, and the window names its class and icon.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>

#include <cmath>
#include <cstdlib>

#include "app/window_layout.h"
#include "text/script.h"
#include "x11_app_driver.h"
#include "x11_private_xvfb.h"
#include "x11_test_support.h"

namespace {

using namespace tavrel;
using namespace x11test;

struct Desktop {
    int dpi;
    double scale;
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << "Xft.dpi " << desktop.dpi; }

class ScaledProgramTest : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        server = StartPrivateXvfb();
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(MergeResources(server.display, "Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n")) << "xrdb failed";
        setenv("DISPLAY", server.display.c_str(), 1);
        // Only the server's Xft.dpi decides the scale here.
        unsetenv("GDK_SCALE");
        unsetenv("QT_SCALE_FACTOR");
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        const char* argv[] = {TAVREL_BINARY, nullptr};
        ASSERT_EQ(posix_spawn(&pid, TAVREL_BINARY, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        main = WaitForWindow(d, MainName, 10000);
        ASSERT_NE(main, 0u) << "no tavrel window";
        SleepMs(300);  // let it draw and start its poll
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (d != nullptr) XCloseDisplay(d);
        StopPrivateXvfb(server);
    }

    int Scaled(int length) const { return static_cast<int>(std::lround(length * GetParam().scale)); }
    // A point of a control, given as fractions of its scaled rectangle plus a pixel offset.
    std::pair<int, int> At(std::int32_t control, double fx, double fy, int dx = 0, int dy = 0) const {
        const Rect w = RootRect(d, main);
        const ControlSpec& c = MainWindow().controls[static_cast<std::size_t>(control)];
        return {w.x + Scaled(c.x) + static_cast<int>(Scaled(c.width) * fx) + dx,
                w.y + Scaled(c.y) + static_cast<int>(Scaled(c.height) * fy) + dy};
    }
    void Click(std::pair<int, int> at) { ClickRoot(d, at.first, at.second, 80); }
    void Hold(KeySym key) { HoldKey(d, key); }
    // The script box's text through the clipboard, clicked near its scaled bottom-right corner.
    std::string ScriptText() {
        Click(At(ScriptBox, 0.5, 1.0, 0, -4));
        return CopyAll(d);
    }
    std::string WaitScript(const std::string& expected) {
        return WaitText(expected, [this] { return ScriptText(); });
    }

    PrivateXvfb server;
    Display* d = nullptr;
    pid_t pid = 0;
    Window main = 0;
};

TEST_P(ScaledProgramTest, ClientAreaIsTheLayoutTimesTheScale) {
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, main, &a));
    std::printf("Xft.dpi %d: client area %dx%d\n", GetParam().dpi, a.width, a.height);
    EXPECT_NEAR(a.width, Scaled(MainWindow().width), 1);
    EXPECT_NEAR(a.height, Scaled(MainWindow().height), 1);
}

TEST_P(ScaledProgramTest, ScaledControlsAnswerAndClicksStayScreenPixels) {
    // A target away from the window, to record on and to replay onto.
    Target target = OpenTarget(900, 500, 200, 150);
    ASSERT_NE(target.display, nullptr);
    const int x = 1003, y = 577;
    MovePointer(d, x, y);
    SleepMs(30);
    Hold(XK_F7);

    // The add-delay button answers inside its scaled rectangle, near the far
    // corner (outside the unscaled one at 200 %), and not just beyond its edge.
    Click(At(AddDelayButton, 1.0, 1.0, -3, -3));
    Click(At(AddDelayButton, 1.0, 0.5, 3, 0));
    const std::string expected = AsClipboard(FormatClickLine(LineKind::LeftClick, x, y) + FormatDelayLine("1000"));
    EXPECT_EQ(WaitScript(expected), expected);

    // Replaying puts the click at the same screen pixel it was recorded at.
    Collect(target, 100);
    Hold(XK_F9);
    auto presses = [](const std::vector<Seen>& s) { return OfType(s, ButtonPress); };
    const auto seen = presses(Collect(target, 3000, [&](const auto& s) { return !presses(s).empty(); }));
    Hold(XK_F10);
    ASSERT_FALSE(seen.empty()) << "no replayed click reached the target";
    EXPECT_EQ(seen[0].event.xbutton.x_root, x);
    EXPECT_EQ(seen[0].event.xbutton.y_root, y);
    CloseTarget(target);
}

TEST_P(ScaledProgramTest, WindowNamesItsClassAndCarriesAnIcon) {
    const std::string id = std::to_string(main);
    EXPECT_NE(Output("xprop -id " + id + " WM_CLASS").find("= \"tavrel\", \"Tavrel\""), std::string::npos);
    const std::string icon = Output("xprop -id " + id + " _NET_WM_ICON | head -1");
    EXPECT_NE(icon.find("Icon (64 x 64)"), std::string::npos) << icon;
}

INSTANTIATE_TEST_SUITE_P(XftDpi, ScaledProgramTest, ::testing::Values(Desktop{96, 1.0}, Desktop{192, 2.0}),
                         [](const auto& info) { return "Dpi" + std::to_string(info.param.dpi); });

}  // namespace

// The window at the desktop's scale: reading the scale, and the real window
// built in-process at scales from 100 % to 300 % on a private X server.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window_layout.h"
#include "platform/platform.h"
#include "platform/x11_scale.h"
#include "x11_private_xvfb.h"

namespace {

using namespace tavrel;
using namespace x11test;

// ---- The desktop's scale ----------------------------------------------------

struct ScaleCase {
    const char* name;
    const char* resources;
    const char* gdkScale;
    const char* qtScale;
    double expected;
};

TEST(DesktopScaleTest, XftDpiFirstThenGdkScaleThenQtScaleFactor) {
    const ScaleCase cases[] = {
        {"nothing published", nullptr, nullptr, nullptr, 1.0},
        {"Xft.dpi 96", "Xft.dpi:\t96\n", nullptr, nullptr, 1.0},
        {"Xft.dpi 192", "Xft.dpi:\t192\n", nullptr, nullptr, 2.0},
        {"Xft.dpi 144 among others", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", nullptr, nullptr, 1.5},
        {"last line without newline", "Xcursor.size:\t48\nXft.dpi:\t120", nullptr, nullptr, 1.25},
        {"spaces around", "  Xft.dpi :  168  \n", nullptr, nullptr, 1.75},
        {"Xft.dpi wins over the variables", "Xft.dpi:\t192\n", "3", "1.5", 2.0},
        {"other resources only", "Xcursor.size:\t24\n*.dpi:\t192\n", "2", nullptr, 2.0},
        {"a name that only contains Xft.dpi", "MyXft.dpi:\t192\n", nullptr, nullptr, 1.0},
        {"GDK_SCALE", "", "2", nullptr, 2.0},
        {"QT_SCALE_FACTOR", nullptr, nullptr, "1.5", 1.5},
        {"GDK_SCALE before QT_SCALE_FACTOR", nullptr, "2", "3", 2.0},
        {"bad Xft.dpi falls through", "Xft.dpi:\tlarge\n", "2", nullptr, 2.0},
        {"Xft.dpi with trailing junk", "Xft.dpi:\t192dpi\n", nullptr, nullptr, 1.0},
        {"empty Xft.dpi", "Xft.dpi:\n", nullptr, "2", 2.0},
        {"zero", "Xft.dpi:\t0\n", "0", "0", 1.0},
        {"negative", "Xft.dpi:\t-192\n", "-2", nullptr, 1.0},
        {"not a number", nullptr, "nan", "inf", 1.0},
        {"empty variables", nullptr, "", " ", 1.0},
        {"below 100 % clamps up", "Xft.dpi:\t72\n", nullptr, nullptr, 1.0},
        {"above 400 % clamps down", "Xft.dpi:\t960\n", nullptr, nullptr, 4.0},
        {"huge variable clamps down", nullptr, "1e300", nullptr, 4.0},
    };
    for (const ScaleCase& c : cases) {
        EXPECT_DOUBLE_EQ(DesktopScale(c.resources, c.gdkScale, c.qtScale), c.expected) << c.name;
    }
}

TEST(DesktopScaleTest, LengthsRoundToTheNearestPixel) {
    EXPECT_EQ(ScaledLength(306, 1.0), 306);
    EXPECT_EQ(ScaledLength(317, 1.5), 476);  // 475.5
    EXPECT_EQ(ScaledLength(317, 2.0), 634);
    EXPECT_EQ(ScaledLength(6, 1.25), 8);     // 7.5
    EXPECT_EQ(ScaledLength(186, 1.75), 326);  // 325.5
}

// ---- The real window in-process ----------------------------------------------

// Checks made inside a child process that owns FLTK; each failure is printed.
struct Checker {
    double scale;
    int failures = 0;
    template <typename... Args>
    void Fail(const char* format, Args... args) {
        std::printf("at %.2f: ", scale);
        std::printf(format, args...);
        std::printf("\n");
        ++failures;
    }
    void Near(const char* what, std::size_t control, int actual, int expected) {
        if (std::abs(actual - expected) > 1) Fail("control %zu %s is %d, expected %d", control, what, actual, expected);
    }
};

// The window's vertical scroll bar inside the script editor, or null.
Fl_Scrollbar* VerticalBar(Fl_Group* editor) {
    for (int i = 0; i < editor->children(); ++i) {
        auto* bar = dynamic_cast<Fl_Scrollbar*>(editor->child(i));
        if (bar != nullptr && bar->type() == FL_VERTICAL) return bar;
    }
    return nullptr;
}

void Pump() {
    for (int i = 0; i < 10; ++i) Fl::wait(0.02);
}

void CheckScrollBar(Checker& check, Fl_Group* editor, const char* when) {
    Fl_Scrollbar* bar = VerticalBar(editor);
    if (bar == nullptr || !bar->visible()) return check.Fail("script scroll bar hidden %s", when);
    if (std::abs(bar->w() - ScaledLength(16, check.scale)) > 1) check.Fail("scroll bar %d wide %s", bar->w(), when);
    if (bar->x() + bar->w() > editor->x() + editor->w() || bar->y() + bar->h() > editor->y() + editor->h()) {
        check.Fail("scroll bar outside the script box %s", when);
    }
}

// Builds the window at the scale and checks sizes, places, fonts and that every text fits.
int CheckWindowInChild(double scale) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", scale);
    setenv("QT_SCALE_FACTOR", value, 1);
    unsetenv("GDK_SCALE");
    Checker check{scale};
    const WindowSpec& spec = MainWindow();
    if (!CreateMainWindow(spec)) {
        check.Fail("%s", "no window");
        return 1;
    }
    Pump();
    Fl_Window* window = Fl::first_window();
    // The controls the user sees, in table order; a script box's stand-in for
    // long lines stays hidden until such a line arrives.
    std::vector<Fl_Widget*> shown;
    for (int i = 0; window != nullptr && i < window->children(); ++i) {
        if (window->child(i)->visible()) shown.push_back(window->child(i));
    }
    if (window == nullptr || !window->shown() || shown.size() != spec.controls.size()) {
        check.Fail("%s", "window missing or with the wrong controls");
        return 1;
    }
    XWindowAttributes server{};
    XGetWindowAttributes(fl_display, fl_xid(window), &server);
    if (std::abs(server.width - ScaledLength(spec.width, scale)) > 1 ||
        std::abs(server.height - ScaledLength(spec.height, scale)) > 1) {
        check.Fail("client area %dx%d on the server", server.width, server.height);
    }

    const int textSize = ScaledLength(12, scale);
    for (std::size_t i = 0; i < spec.controls.size(); ++i) {
        const ControlSpec& c = spec.controls[i];
        Fl_Widget* w = shown[i];
        check.Near("x", i, w->x(), ScaledLength(c.x, scale));
        check.Near("y", i, w->y(), ScaledLength(c.y, scale));
        check.Near("width", i, w->w(), ScaledLength(c.width, scale));
        check.Near("height", i, w->h(), ScaledLength(c.height, scale));
        if (c.kind == ControlKind::Label || c.kind == ControlKind::Button) {
            if (w->labelsize() != textSize) check.Fail("control %zu text size %d", i, w->labelsize());
            // The room FLTK gives a label: inside the box, 3 px in from the side it is aligned to.
            const bool left = c.kind == ControlKind::Label;
            const int roomW = w->w() - Fl::box_dw(w->box()) - (left ? 6 : 0);
            const int roomH = w->h() - Fl::box_dh(w->box());
            fl_font(w->labelfont(), w->labelsize());
            int textW = 0, textH = 0;
            fl_measure(w->label(), textW, textH, 0);
            if (textW > roomW || textH > roomH) {
                check.Fail("control %zu text %dx%d exceeds its room %dx%d", i, textW, textH, roomW, roomH);
            }
        }
        if (c.kind == ControlKind::ScriptEdit) {
            auto* editor = static_cast<Fl_Text_Editor*>(w);
            if (editor->textsize() != textSize) check.Fail("control %zu text size %d", i, editor->textsize());
            CheckScrollBar(check, editor, "when empty");
            std::string many;
            for (int line = 0; line < 60; ++line) many += "line\r\n";
            SetEditBoxText(static_cast<std::int32_t>(i), many);
            Pump();
            CheckScrollBar(check, editor, "when full");
            SetEditBoxText(static_cast<std::int32_t>(i), "");
            Pump();
            CheckScrollBar(check, editor, "after emptying");
        }
    }
    return check.failures == 0 ? 0 : 1;
}

TEST(ScaledWindowTest, ControlsScaleAndEveryTextFitsFrom100To300Percent) {
    PrivateXvfb x = StartPrivateXvfb();
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // FLTK's state is per process: a fresh one for each window.
            setenv("DISPLAY", x.display.c_str(), 1);
            const int failed = CheckWindowInChild(scale);
            std::fflush(stdout);
            _exit(failed);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "at scale " << scale << ": see the lines above";
    }
    StopPrivateXvfb(x);
}

}  // namespace

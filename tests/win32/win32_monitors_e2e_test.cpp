// End to end on three monitors (run by run_on_monitors.sh): tavrel.exe records
// clicks on the monitors left of and above the primary, where coordinates are
// negative, saves and loads them exactly, and replays them there.
#ifndef _WIN32
#error "win32_monitors_e2e_test.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win32/win32_app_driver.h"

namespace tavrel {
namespace {

using namespace test;

// A point on the monitor left of the primary, and one on the monitor above it.
constexpr POINT OnLeft{-300, 200}, OnTop{500, -300};

BOOL CALLBACK EachMonitor(HMONITOR, HDC, LPRECT rect, LPARAM raw) {
    reinterpret_cast<std::vector<RECT>*>(raw)->push_back(*rect);
    return TRUE;
}

class Win32Monitors : public AppTest {
protected:
    static void SetUpTestSuite() {
        const std::wstring here = WindowsPath(TAVREL_MONITORS_DIR);
        CreateDirectoryW(here.c_str(), nullptr);
        DeleteFileW((here + L"\\monitors.txt").c_str());
        StartApp(here);
    }
    static void TearDownTestSuite() { StopApp(); }
};

TEST_F(Win32Monitors, MonitorsLeftOfAndAboveThePrimaryHaveNegativeCoordinates) {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, EachMonitor, reinterpret_cast<LPARAM>(&monitors));
    std::vector<std::string> seen;
    for (const RECT& r : monitors) {
        seen.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
                       "x" + std::to_string(r.bottom - r.top));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"-1024,0 1024x768", "0,-768 1024x768", "0,0 1280x1024"}));
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1024);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -768);
}

TEST_F(Win32Monitors, ClicksThereAreRecordedSavedLoadedAndReplayedExactly) {
    HWND left = test::CreateTarget(OnLeft.x - 200, OnLeft.y - 100, 500, 300);
    HWND top = test::CreateTarget(OnTop.x - 200, OnTop.y - 100, 500, 300);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(top, nullptr);
    PumpFor(200);

    SendMessageW(Script(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    test::MoveCursorAndSettle(OnLeft.x, OnLeft.y);
    test::PressKey(VK_F7);
    test::MoveCursorAndSettle(OnTop.x, OnTop.y);
    test::PressKey(VK_F8);
    const std::wstring recorded = LeftLine(OnLeft.x, OnLeft.y) + RightLine(OnTop.x, OnTop.y);
    EXPECT_TRUE(ScriptBecomes(recorded)) << Gbk(ControlText(Script()));

    const std::wstring file = folder + L"\\monitors.txt";
    HWND dialog = UseFileDialog(SaveId, file);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(file) == Gbk(recorded); }, 5000)) << FileBytes(file);
    SendMessageW(Script(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    dialog = UseFileDialog(LoadId, file);
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_TRUE(ScriptBecomes(recorded)) << Gbk(ControlText(Script()));

    gTarget.log.clear();
    test::PressKey(VK_F9);
    EXPECT_TRUE(PumpUntil([] { return test::Presses().size() >= 2; }, 8000));
    test::PressKey(VK_F10);
    PumpFor(2500);  // the pass in progress ends
    const auto presses = test::Presses();
    ASSERT_GE(presses.size(), 2u);
    EXPECT_EQ(presses[0], (test::MouseRecord{WM_LBUTTONDOWN, OnLeft.x, OnLeft.y, 0}));
    EXPECT_EQ(presses[1], (test::MouseRecord{WM_RBUTTONDOWN, OnTop.x, OnTop.y, 0}));
    DestroyWindow(left);
    DestroyWindow(top);

    EXPECT_EQ(CloseApp(), 0u);
}

}  // namespace
}  // namespace tavrel

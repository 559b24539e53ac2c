// End to end: starts tavrel.exe and drives it as a user would, with keys
// injected by SendInput, button clicks, the file dialog and a click target.
#ifndef _WIN32
#error "win32_e2e_test.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/win32_app_driver.h"

namespace tavrel {
namespace {

using namespace test;

class Win32EndToEnd : public AppTest {
protected:
    static void SetUpTestSuite() {
        const std::wstring here = WindowsPath(TAVREL_E2E_DIR);
        CreateDirectoryW(here.c_str(), nullptr);
        for (const wchar_t* name : {L"\\\u811a\u672c.txt", L"\\held.txt", L"\\first", L"\\first.txt", L"\\noext", L"\\noext.txt", L"\\long.txt", L"\\long-back.txt"}) {
            DeleteFileW((here + name).c_str());
        }
        ASSERT_NE(CreateTarget(500, 100, 600, 500), nullptr);
        StartApp(here);
    }
    static void TearDownTestSuite() {
        StopApp();
        DestroyWindow(gTarget.window);
    }
};

TEST_F(Win32EndToEnd, RecordsClicksAtTheCursorAndPlaysThemUntilStopped) {
    SetScript(L"");
    test::MoveCursorAndSettle(600, 200);
    test::PressKey(VK_F7);
    EXPECT_TRUE(ScriptBecomes(LeftLine(600, 200)));
    test::MoveCursorAndSettle(900, 450);
    test::PressKey(VK_F8);
    const std::wstring recorded = LeftLine(600, 200) + RightLine(900, 450);
    EXPECT_TRUE(ScriptBecomes(recorded));
    test::MoveCursorAndSettle(700, 300);
    test::PressKey(VK_F7, {VK_CONTROL});
    PumpFor(300);
    EXPECT_EQ(ControlText(Script()), recorded) << "Ctrl+F7 is not F7";

    gTarget.log.clear();
    const LONGLONG beforeF9 = test::CounterMilliseconds();
    test::PressKey(VK_F9);
    EXPECT_TRUE(PumpUntil([] { return test::Presses().size() >= 2; }, 8000));
    PumpFor(250);  // the second click moved the pointer
    test::PressKey(VK_F10);
    const LONGLONG stoppedAt = test::CounterMilliseconds();
    PumpFor(2500);  // the pass in progress ends; no other may start
    const auto presses = test::Presses();
    ASSERT_GE(presses.size(), 2u);
    EXPECT_EQ(presses[0], (test::MouseRecord{WM_LBUTTONDOWN, 600, 200, 0}));
    EXPECT_EQ(presses[1], (test::MouseRecord{WM_RBUTTONDOWN, 900, 450, 0}));
    // Line k starts k seconds after the player did, on one timeline: counted from
    // before F9, a late click makes this later, never sooner (5 ms for rounding).
    EXPECT_GE(presses[1].ms - beforeF9, 995) << "the second line clicked before its second";
    for (std::size_t i = 2; i < presses.size(); ++i) EXPECT_LT(presses[i].ms, stoppedAt) << "a click after F10";
}

TEST_F(Win32EndToEnd, AddDelayAppendsTheDelayBoxValue) {
    SetScript(L"");
    SendMessageW(GetDlgItem(main, DelayBoxId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"250"));
    PressButton(AddDelayId);
    EXPECT_TRUE(ScriptBecomes(L"\u5ef6\u65f6\uff08" L"250\uff09\r\n"));
}

TEST_F(Win32EndToEnd, SaveThenLoadRestoresTheScriptAsGbk) {
    const std::wstring text = LeftLine(1, 2) + L"\u5ef6\u65f6\uff08" L"250\uff09\r\n" + RightLine(1279, 799);
    SetScript(text);
    // Without an extension: the dialog adds ".txt".
    HWND dialog = UseFileDialog(SaveId, folder + L"\\\u811a\u672c");
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    ASSERT_TRUE(Gone(dialog));
    const std::wstring saved = folder + L"\\\u811a\u672c.txt";
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(saved) == Gbk(text); }, 5000)) << FileBytes(saved);

    SetScript(L"something else");
    dialog = UseFileDialog(LoadId, saved);
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_TRUE(ScriptBecomes(text));
}

TEST_F(Win32EndToEnd, FailedSaveKeepsTheOldFileAndTheScriptAndSaysSo) {
    const std::wstring held = folder + L"\\held.txt";
    {
        HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, "old\r\n", 5, &written, nullptr);
        CloseHandle(file);
    }
    // Open here without delete sharing: the file cannot be replaced meanwhile.
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::wstring text = RightLine(5, 6);
    SetScript(text);
    HWND dialog = UseFileDialog(SaveId, held);
    ASSERT_NE(dialog, nullptr);
    // The file exists: the dialog asks before replacing it.
    HWND ask = WaitForDialog(dialog);
    ASSERT_NE(ask, nullptr) << "no overwrite question";
    PressDialogButton(ask, IDYES);
    ASSERT_TRUE(Gone(dialog));

    HWND message = WaitForDialog();
    ASSERT_NE(message, nullptr) << "no message about the failed save";
    wchar_t title[64] = {};
    GetWindowTextW(message, title, 64);
    EXPECT_STREQ(title, Caption);
    const std::wstring said = ControlText(GetDlgItem(message, 0xFFFF));
    EXPECT_NE(said.find(L"\u65e0\u6cd5\u4fdd\u5b58\u811a\u672c\uff1a"), std::wstring::npos) << Gbk(said);
    EXPECT_NE(said.find(L"held.txt"), std::wstring::npos) << Gbk(said);
    PressDialogButton(message, IDOK);
    EXPECT_TRUE(Gone(message));
    CloseHandle(holder);

    EXPECT_EQ(FileBytes(held), "old\r\n");
    EXPECT_EQ(ControlText(Script()), text);
    const auto left = test::FolderEntries(folder);
    EXPECT_EQ(left.size(), 2u) << "no temporary left beside the file";
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

TEST_F(Win32EndToEnd, SavingAsANameWithoutExtensionAsksAboutTheFileWithItAndOpeningAddsNone) {
    const std::wstring first = folder + L"\\first", firstTxt = folder + L"\\first.txt";
    WriteFileBytes(firstTxt, "old\r\n");
    SetScript(LeftLine(7, 8));
    HWND dialog = UseFileDialog(SaveId, first);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    // first.txt exists and "first" does not: only the name with its extension can be asked about.
    HWND ask = WaitForDialog(dialog);
    ASSERT_NE(ask, nullptr) << "no question before replacing first.txt";
    // Windows names the file in the question; Wine says only "File already exists".
    const std::wstring asked = ControlText(GetDlgItem(ask, 0xFFFF));
    if (asked.find(L"first") != std::wstring::npos) {
        EXPECT_NE(asked.find(L"first.txt"), std::wstring::npos) << Gbk(asked);
    }
    // No: back in the dialog, which is then cancelled.
    PressDialogButton(ask, IDNO);
    ASSERT_TRUE(Gone(ask));
    PressDialogButton(dialog, IDCANCEL);
    ASSERT_TRUE(Gone(dialog));
    PumpFor(300);
    EXPECT_EQ(FileBytes(firstTxt), "old\r\n");
    EXPECT_EQ(FileBytes(first), "<missing>");
    // Yes: first.txt is replaced.
    dialog = UseFileDialog(SaveId, first);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    ask = WaitForDialog(dialog);
    ASSERT_NE(ask, nullptr) << "no question before replacing first.txt";
    PressDialogButton(ask, IDYES);
    ASSERT_TRUE(Gone(dialog));
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(firstTxt) == Gbk(LeftLine(7, 8)); }, 5000)) << FileBytes(firstTxt);
    EXPECT_EQ(FileBytes(first), "<missing>");

    // Opening an existing file without an extension loads that file, not NAME.txt.
    const std::wstring noext = folder + L"\\noext";
    WriteFileBytes(noext, Gbk(RightLine(3, 4)));
    WriteFileBytes(noext + L".txt", Gbk(LeftLine(5, 6)));
    SetScript(L"");
    dialog = UseFileDialog(LoadId, noext);
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_TRUE(ScriptBecomes(RightLine(3, 4))) << Gbk(ControlText(Script()));
}

// The script box's length, asked across processes so only once the window
// answers, or -1 when it does not answer within limitMs.
// The control is looked up each time: the program may remake it meanwhile.
LRESULT AnsweredLength(HWND window, int id, DWORD limitMs) {
    DWORD_PTR got = 0;
    if (SendMessageTimeoutW(GetDlgItem(window, id), WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, limitMs, &got) == 0) return -1;
    return static_cast<LRESULT>(got);
}

// Milliseconds until test holds for the script box's length, or -1 after limitMs.
template <typename Test>
long long MsUntilLength(HWND window, int id, Test test, DWORD limitMs) {
    const LONGLONG start = test::CounterMilliseconds();
    for (;;) {
        const LRESULT length = AnsweredLength(window, id, limitMs);
        const LONGLONG now = test::CounterMilliseconds();
        if (length >= 0 && test(length)) return now - start;
        if (now - start > static_cast<LONGLONG>(limitMs)) return -1;
        Sleep(5);
    }
}

TEST_F(Win32EndToEnd, LongLinesLoadRecordAndStopWithoutFreezing) {
    const std::wstring file = folder + L"\\long.txt";
    const std::wstring back = folder + L"\\long-back.txt";
    for (const std::size_t size : {std::size_t{16} << 10, std::size_t{64} << 10, std::size_t{10} << 20}) {
        SCOPED_TRACE(size);
        const std::string line = Gbk(LeftLine(1, 2));
        const std::string bytes = line.substr(0, line.size() - 2) + std::string(size, 'x') + "\r\n";
        WriteFileBytes(file, bytes);
        SetScript(L"");
        PressButton(LoadId);
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr) << "no open dialog";
        ConfirmFileName(dialog, file);
        ASSERT_TRUE(Gone(dialog));
        // The box shows at most the line's start, so only its growth is measured.
        const long long loadMs = MsUntilLength(main, ScriptBoxId, [](LRESULT n) { return n > 0; }, 60000);
        const LRESULT loaded = AnsweredLength(main, ScriptBoxId, 60000);
        std::printf("a %zu-byte line: loaded %lld ms after the dialog closed", size, loadMs);
        EXPECT_GE(loadMs, 0) << "loading froze the window";
        const auto recorded = static_cast<LRESULT>(LeftLine(600, 200).size());
        for (int press = 1; press <= 2; ++press) {
            test::MoveCursorAndSettle(600, 200);
            test::PressKey(VK_F7);
            const long long f7Ms = MsUntilLength(
                main, ScriptBoxId, [&](LRESULT n) { return n >= loaded + press * recorded; }, 60000);
            std::printf(", F7 shown %lld ms after the key", f7Ms);
            EXPECT_GE(f7Ms, 0) << "F7 froze the window";
        }
        for (const int key : {VK_F9, VK_F10}) {
            test::PressKey(key);
            const LONGLONG pressed = test::CounterMilliseconds();
            const bool answers = AnsweredLength(main, ScriptBoxId, 60000) >= 0;
            std::printf(", %s answered in %lld ms", key == VK_F9 ? "F9" : "F10", test::CounterMilliseconds() - pressed);
            EXPECT_TRUE(answers);
        }
        std::printf("\n");
        PumpFor(2500);  // the pass that F10 ends: its clicks must not land in the dialog
        dialog = UseFileDialog(SaveId, back);
        ASSERT_NE(dialog, nullptr) << "no save dialog";
        ASSERT_TRUE(Gone(dialog));
        const std::string saved = bytes + Gbk(LeftLine(600, 200) + LeftLine(600, 200));
        EXPECT_TRUE(PumpUntil([&] { return FileBytes(back).size() == saved.size(); }, 30000));
        EXPECT_TRUE(FileBytes(back) == saved) << "the script did not come back whole";
        DeleteFileW(back.c_str());
    }
    SetScript(L"");
    DeleteFileW(file.c_str());
}

TEST_F(Win32EndToEnd, APathTooLongForTheDialogIsRefusedWithAMessage) {
    SetScript(LeftLine(9, 9));
    PressButton(SaveId);
    HWND dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    ConfirmFileName(dialog, folder + L"\\" + std::wstring(280, L'a') + L".txt");
    HWND message = WaitForDialog(dialog);
    ASSERT_NE(message, nullptr) << "no message about the long path";
    const std::wstring said = ControlText(GetDlgItem(message, 0xFFFF));
    EXPECT_NE(said.find(L"\u8def\u5f84\u592a\u957f"), std::wstring::npos) << Gbk(said);  // 路径太长
    PostMessageW(message, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(message, IDOK)));
    ASSERT_TRUE(Gone(message));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays for another name";
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    ASSERT_TRUE(Gone(dialog));
    EXPECT_EQ(WaitForSingleObject(app.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "tavrel ended";
    EXPECT_EQ(ControlText(Script()), LeftLine(9, 9));
}

// Closed while a player runs: the program ends at once with 0, whatever the
// player was doing.
TEST_F(Win32EndToEnd, ClosingTheWindowWhileAPlayerRunsEndsTheProgram) {
    SetScript(LeftLine(640, 210) + L"\u5ef6\u65f6\uff08" L"5000\uff09\r\n" + RightLine(900, 450));
    test::MoveCursorAndSettle(300, 600);
    test::PressKey(VK_F9);
    // The player's first line puts the pointer on its point; then it is in the five-second delay line.
    ASSERT_TRUE(PumpUntil(
        [] {
            POINT at{};
            GetCursorPos(&at);
            return at.x == 640 && at.y == 210;
        },
        20000))
        << "the player never ran";
    EXPECT_EQ(CloseApp(), 0u);
}

}  // namespace
}  // namespace tavrel

// The Win32 backend's GBK conversion follows the same code page 936 table as
// the X11 backend is checked with, byte-exact both ways, and takes no best-fit
// look-alikes on the way back.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "tests/contract/cp936_table.h"

namespace tavrel {


namespace {

TEST(Cp936, EveryCharacterOfTheTableDecodesAndEncodesBack) {
    const auto table = contract::Cp936Table(CP936_TABLE);
    ASSERT_GT(table.size(), 20000u) << "table not read from " << CP936_TABLE;
    int mismatches = 0;
    for (const auto& [sequence, codePoint] : table) {
        const std::string gbk = contract::Cp936Bytes(sequence);
        const std::wstring wide = WideFromGbk(gbk);
        if (wide != std::wstring(1, static_cast<wchar_t>(codePoint)) || GbkFromWide(wide) != gbk) {
            if (++mismatches <= 20) ADD_FAILURE() << std::hex << sequence;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Cp936, CharactersOutsideGbkBecomeAQuestionMark) {
    EXPECT_EQ(GbkFromWide(L"\u00C0"), "?");          // À: no best-fit A8 A4
    EXPECT_EQ(GbkFromWide(L"a\u00DFb\u00E9"), "a?b\xA8\xA6");  // ß has no GBK form, é has
    EXPECT_EQ(GbkFromWide(L"\U0001F600"), "?");      // outside the BMP: one mark, not two
    EXPECT_EQ(GbkFromWide(L"\u5DE6\u952E"), "\xD7\xF3\xBC\xFC");  // 左键
}

}  // namespace
}  // namespace tavrel

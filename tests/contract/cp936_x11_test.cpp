// The X11 backend decodes GBK exactly as Windows' code page 936 does (as Wine
// implements it), so a file shows the same characters on both platforms. The
// reference is cp936_wine.txt, dumped under Wine by cp936_dump.exe.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/platform.h"
#include "platform/x11_internal.h"
#include "tests/contract/cp936_table.h"

namespace tavrel {


namespace {

std::map<unsigned, unsigned> WineTable() { return contract::Cp936Table(CP936_TABLE); }

// The one code point a sequence decodes to, or 0 when it decodes to none or to several.
unsigned DecodedAlone(unsigned sequence) {
    const std::string utf8 = GbkToUtf8(contract::Cp936Bytes(sequence));
    const auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(utf8[i])); };
    unsigned cp = 0;
    if (utf8.size() == 1 && b(0) < 0x80) cp = b(0);
    else if (utf8.size() == 2 && (b(0) >> 5) == 6) cp = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    else if (utf8.size() == 3 && (b(0) >> 4) == 14) cp = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    else return 0;
    return cp >= 0xF780 && cp <= 0xF7FF ? 0 : cp;  // a carried byte is no character
}

TEST(Cp936, EveryOneAndTwoByteSequenceDecodesAsWineDoes) {
    const auto table = WineTable();
    ASSERT_GT(table.size(), 20000u) << "table not read from " << CP936_TABLE;
    int mismatches = 0;
    std::ostringstream shown;
    auto check = [&](unsigned sequence) {
        const auto it = table.find(sequence);
        const unsigned want = it != table.end() ? it->second : 0;
        const unsigned got = DecodedAlone(sequence);
        if (got == want) return;
        if (++mismatches <= 20) shown << std::hex << sequence << ": want U+" << want << ", got U+" << got << "\n";
    };
    for (unsigned b = 0x01; b <= 0xFF; ++b) check(b);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) check(lead << 8 | trail);
    }
    std::printf("[ mismatch ] X11 decoding against Wine's code page 936: %d\n", mismatches);
    EXPECT_EQ(mismatches, 0) << shown.str();
}

// What decodes comes back as the same bytes, and characters outside GBK become "?".
TEST(Cp936, DecodedCharactersEncodeBackAndOthersBecomeAQuestionMark) {
    for (const auto& [sequence, codePoint] : WineTable()) {
        if (sequence < 0x80) continue;
        const std::string gbk = contract::Cp936Bytes(sequence);
        ASSERT_EQ(Utf8ToGbk(GbkToUtf8(gbk)), gbk) << std::hex << sequence;
    }
    EXPECT_EQ(Utf8ToGbk("\xC3\x80"), "?");          // À has no GBK form, and no look-alike is taken
    EXPECT_EQ(Utf8ToGbk("\xF0\x9F\x98\x80"), "?");  // outside the BMP
}

}  // namespace
}  // namespace tavrel

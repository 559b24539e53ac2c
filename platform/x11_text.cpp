// Linux X11 backend, text: GBK <-> UTF-8 at the toolkit's edge, and the text of
// messages, which keeps every character of the paths it names.
#ifdef _WIN32
#error "x11_text.cpp belongs to the X11 build only"
#endif

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11_internal.h"

namespace tavrel {

namespace {

// Appends code point cp as UTF-8.
void PutUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the UTF-8 sequence starting at text[i] and its code point; a
// malformed byte counts as one character with code point 0xFFFD.
std::size_t ReadUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) {
        cp = 0xFFFD;
        return 1;
    }
    cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return n;
}

constexpr std::uint32_t EscapeBase = 0xF700;

// Converts one piece with iconv; false when the converter rejects it.
bool ConvertPiece(iconv_t cd, std::string_view in, std::string& out) {
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return true;
}

// GBK <-> Unicode tables, made once so that each conversion is a table walk:
// loading a 10 MB script must not cost an iconv call per character. They follow
// Windows' code page 936, so a file shows the same characters on both systems.
struct GbkTables {
    std::vector<std::uint32_t> toUnicode;    // index (byte << 8 | next) for pairs, byte for singles; 0: none
    std::vector<std::uint16_t> fromUnicode;  // BMP code point -> GBK bytes (one byte when below 0x100); 0: none
};

// iconv's "GBK" lacks the user-defined areas that code page 936 maps to private
// use; its "GB18030" has them, and differs from code page 936 only in these
// runs, which code page 936 maps to consecutive private-use characters.
struct Cp936Run {
    std::uint16_t firstBytes;
    std::uint16_t count;
    std::uint32_t firstCodePoint;
};
constexpr Cp936Run Cp936Runs[] = {
    {0x80, 1, 0x20AC},  // the euro sign, a single byte in code page 936 only
    {0xA2E3, 1, 0xE76C}, {0xA6D9, 7, 0xE78D}, {0xA6EC, 2, 0xE794}, {0xA6F3, 1, 0xE796}, {0xA8BC, 1, 0xE7C7},
    {0xA8BF, 1, 0xE7C8}, {0xA989, 13, 0xE7E7}, {0xFE50, 47, 0xE815}, {0xFE80, 33, 0xE844},
};

const GbkTables& Tables() {
    static const GbkTables tables = [] {
        GbkTables t;
        t.toUnicode.assign(0x10000, 0);
        t.fromUnicode.assign(0x10000, 0);
        iconv_t cd = iconv_open("UTF-8", "GB18030");
        if (cd == reinterpret_cast<iconv_t>(-1)) return t;
        auto convert = [&](std::string_view in) -> std::uint32_t {
            std::string out;
            std::uint32_t cp = 0;
            if (!ConvertPiece(cd, in, out) || out.empty()) return 0;
            return ReadUtf8(out, 0, cp) == out.size() ? cp : 0;
        };
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                t.toUnicode[lead << 8 | trail] = convert(std::string_view(two, 2));
            }
        }
        iconv_close(cd);
        for (const Cp936Run& run : Cp936Runs) {
            for (std::uint32_t i = 0; i < run.count; ++i) t.toUnicode[run.firstBytes + i] = run.firstCodePoint + i;
        }
        for (std::uint32_t i = 0x80; i < 0x10000; ++i) {
            const std::uint32_t cp = t.toUnicode[i];
            if (cp != 0 && cp < 0x10000 && t.fromUnicode[cp] == 0) t.fromUnicode[cp] = static_cast<std::uint16_t>(i);
        }
        return t;
    }();
    return tables;
}

// Whether text[i..] starts a GB18030 four-byte sequence: never part of GBK
// text, whose second bytes are never digits.
bool FourByteSequence(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    return i + 4 <= text.size() && at(0) >= 0x81 && at(0) <= 0xFE && at(1) >= 0x30 && at(1) <= 0x39 && at(2) >= 0x81 &&
           at(2) <= 0xFE && at(3) >= 0x30 && at(3) <= 0x39;
}

// One piece converted between UTF-8 and GB18030 (to says which way); empty when iconv has no answer.
std::string Gb18030Piece(std::string_view piece, bool toGb18030) {
    iconv_t cd = toGb18030 ? iconv_open("GB18030", "UTF-8") : iconv_open("UTF-8", "GB18030");
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    if (!ConvertPiece(cd, piece, out)) out.clear();
    iconv_close(cd);
    return out;
}

}  // namespace

std::string PathToMessageText(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = ReadUtf8(utf8, i, cp);
        const std::string_view character = utf8.substr(i, n);
        std::string gbk = Utf8ToGbk(character);
        if (gbk == "?" && character != "?" && cp != 0xFFFD) {
            const std::string four = Gb18030Piece(character, true);
            if (four.size() == 4 && FourByteSequence(four, 0)) gbk = four;
        }
        out += gbk;
        i += n;
    }
    return out;
}

std::string MessageToUtf8(std::string_view message) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < message.size();) {
        if (!FourByteSequence(message, i)) {
            // Past a whole character: a lead byte takes its second byte along.
            const auto b = static_cast<unsigned char>(message[i]);
            i += b >= 0x81 && b <= 0xFE && i + 1 < message.size() ? 2 : 1;
            continue;
        }
        out += GbkToUtf8(message.substr(start, i - start));
        const std::string character = Gb18030Piece(message.substr(i, 4), false);
        out += character.empty() ? "?" : character;
        i += 4;
        start = i;
    }
    out += GbkToUtf8(message.substr(start));
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    const GbkTables& t = Tables();
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    for (std::size_t i = 0; i < gbk.size();) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // A two-byte character when lead and trail form one, else the byte alone (0x80 is the euro sign).
        const std::uint32_t pair =
            i + 1 < gbk.size() ? t.toUnicode[static_cast<std::size_t>(b) << 8 | static_cast<unsigned char>(gbk[i + 1])] : 0;
        if (pair != 0 && b >= 0x81 && b <= 0xFE) {
            PutUtf8(out, pair);
            i += 2;
        } else {
            PutUtf8(out, t.toUnicode[b] != 0 ? t.toUnicode[b] : EscapeBase + b);
            ++i;
        }
    }
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
    const GbkTables& t = Tables();
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = ReadUtf8(utf8, i, cp);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp >= EscapeBase + 0x80 && cp <= EscapeBase + 0xFF) {
            out += static_cast<char>(cp - EscapeBase);
        } else if (cp < 0x10000 && cp != 0xFFFD && t.fromUnicode[cp] != 0) {
            const std::uint16_t code = t.fromUnicode[cp];
            if (code > 0xFF) out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        } else {
            out += '?';
        }
        i += n;
    }
    return out;
}

}  // namespace tavrel

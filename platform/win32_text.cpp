// Win32 backend: GBK <-> UTF-16 through code page 936, byte-exact both ways.
#ifndef _WIN32
#error "win32_text.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win32_internal.h"

namespace tavrel {

namespace {

constexpr wchar_t EscapeBase = 0xF700;

// Code page 936 as two tables, asked of the system once: a conversion is then
// a table walk, and a sequence counts only when it encodes back to itself.
struct Cp936Tables {
    std::vector<wchar_t> toWide;             // (lead << 8 | trail) for pairs, the byte for singles; 0: none
    std::vector<std::uint16_t> fromWide;     // UTF-16 unit -> bytes (one byte when below 0x100); 0: none
};

// The bytes that code page 936 gives for wide, without best-fit look-alikes; 0 when none.
std::uint16_t Encode(wchar_t wide) {
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &usedDefault);
    if (usedDefault || n < 1 || n > 2) return 0;
    const auto first = static_cast<unsigned char>(bytes[0]);
    return n == 1 ? first : static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
}

void Learn(Cp936Tables& t, std::uint16_t code, const char* bytes, int size) {
    wchar_t wide[2];
    if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, size, wide, 2) != 1) return;
    if (wide[0] < 0x80 || Encode(wide[0]) != code) return;
    t.toWide[code] = wide[0];
    t.fromWide[wide[0]] = code;
}

const Cp936Tables& Tables() {
    static const Cp936Tables tables = [] {
        Cp936Tables t;
        t.toWide.assign(0x10000, 0);
        t.fromWide.assign(0x10000, 0);
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            const char one = static_cast<char>(b);
            Learn(t, static_cast<std::uint16_t>(b), &one, 1);
        }
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                Learn(t, static_cast<std::uint16_t>(lead << 8 | trail), two, 2);
            }
        }
        return t;
    }();
    return tables;
}

}  // namespace

std::wstring WideFromGbk(std::string_view text) {
    const Cp936Tables& t = Tables();
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            wide += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        const wchar_t pair = i + 1 < text.size() && b >= 0x81 && b <= 0xFE
                                 ? t.toWide[static_cast<std::size_t>(b) << 8 | static_cast<unsigned char>(text[i + 1])]
                                 : 0;
        if (pair != 0) {
            wide += pair;
            i += 2;
        } else {
            wide += t.toWide[b] != 0 ? t.toWide[b] : static_cast<wchar_t>(EscapeBase + b);
            ++i;
        }
    }
    return wide;
}

std::string GbkFromWide(std::wstring_view text) {
    const Cp936Tables& t = Tables();
    std::string gbk;
    gbk.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t w = text[i];
        if (w < 0x80) {
            gbk += static_cast<char>(w);
        } else if (w >= EscapeBase + 0x80 && w <= EscapeBase + 0xFF) {
            gbk += static_cast<char>(w - EscapeBase);
        } else if (const std::uint16_t code = t.fromWide[w]) {
            if (code > 0xFF) gbk += static_cast<char>(code >> 8);
            gbk += static_cast<char>(code & 0xFF);
        } else {
            // One "?" for a character outside the BMP too, not one per surrogate.
            if (w >= 0xD800 && w <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
            gbk += '?';
        }
    }
    return gbk;
}

// Paths and other system text: UTF-8 <-> UTF-16.
std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (count <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string utf8(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

}  // namespace tavrel

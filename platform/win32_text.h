// Text at the Win32 edge: GBK <-> UTF-16 through code page 936 whatever the
// system's own code page is, so Chinese text shows on every locale; and the
// contract's UTF-8 paths <-> UTF-16.
#pragma once

#ifndef _WIN32
#error "win32_text.h belongs to the Windows build"
#endif

#include <string>
#include <string_view>

namespace tavrel {

// A byte that starts no character code page 936 decodes (and encodes back the
// same) becomes the private-use character U+F700 + byte, so it survives the way back.
std::wstring WideFromGbk(std::string_view text);
// Characters GBK cannot hold become "?" (never a look-alike); the private-use
// characters made by WideFromGbk become their bytes again.
std::string GbkFromWide(std::wstring_view text);

// The contract's UTF-8 paths <-> UTF-16.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace tavrel

// Wine's code page 936 as dumped by cp936_dump.exe into cp936_wine.txt: the
// reference both backends' GBK decoding is checked against.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace tavrel::contract {

// Sequence (one byte, or lead << 8 | trail) -> code point, from the dumped runs.
inline std::map<unsigned, unsigned> Cp936Table(const char* path) {
    std::map<unsigned, unsigned> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned bytes = 0, codePoint = 0, count = 0;
        if (std::sscanf(line.c_str(), "%x %x %u", &bytes, &codePoint, &count) != 3) continue;
        for (unsigned i = 0; i < count; ++i) table[bytes + i] = codePoint + i;
    }
    return table;
}

// The bytes of a sequence.
inline std::string Cp936Bytes(unsigned sequence) {
    std::string bytes;
    if (sequence > 0xFF) bytes += static_cast<char>(sequence >> 8);
    bytes += static_cast<char>(sequence & 0xFF);
    return bytes;
}

}  // namespace tavrel::contract

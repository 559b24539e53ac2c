// Prints what Windows' code page 936 decodes each one- and two-byte sequence
// to, as runs "bytes code-point count": count sequences from bytes on decode to
// consecutive code points. Sequences that do not decode are left out.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

struct Entry {
    unsigned bytes, codePoint;
};

// The one UTF-16 unit the sequence decodes to, or 0.
unsigned Decode(const char* bytes, int size) {
    wchar_t wide[4];
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, size, wide, 4);
    return n == 1 ? static_cast<unsigned>(wide[0]) : 0;
}

}  // namespace

int main() {
    std::vector<Entry> entries;
    for (unsigned b = 0x01; b <= 0xFF; ++b) {
        const char one = static_cast<char>(b);
        if (const unsigned cp = Decode(&one, 1)) entries.push_back({b, cp});
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) {
            const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (const unsigned cp = Decode(two, 2)) entries.push_back({lead << 8 | trail, cp});
        }
    }
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t n = 1;
        while (i + n < entries.size() && entries[i + n].bytes == entries[i].bytes + n &&
               entries[i + n].codePoint == entries[i].codePoint + n) {
            ++n;
        }
        std::printf("%X %04X %zu\n", entries[i].bytes, entries[i].codePoint, n);
        i += n;
    }
    return 0;
}

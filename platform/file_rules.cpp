// The file rules written once over each backend's file primitives: reading a
// whole file within a limit, naming temporaries, and which leftovers a save
// may remove. The backends keep only what their systems force on them.
#include "platform/file_rules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <random>

#include "platform/platform.h"
#include "platform/primitives.h"

namespace tavrel {

namespace {

constexpr std::string_view TemporaryPrefix = ".tavrel-";
constexpr std::string_view TemporarySuffix = ".tmp";
constexpr std::size_t TemporaryDigits = 16;

std::atomic<std::uint64_t> gTemporarySerial{0};

// 64 bits no other process can guess: the system's random source, mixed with a
// serial and the clock so that two names of one process never meet even if
// that source repeated itself.
std::uint64_t UnguessableNumber() {
    std::uint64_t number = 0;
    try {
        std::random_device device;
        number = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No random source: the clock and serial below still keep names apart.
    }
    number ^= (++gTemporarySerial) * 0x9E3779B97F4A7C15ULL;
    number ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 17;
    return number;
}

// Reads an open file to its end. The size found when opening is only the first
// guess (files in /proc state 0, a file may grow while it is read); the bytes
// never exceed maxBytes.
void ReadToLimit(FileHandle file, std::uint64_t maxBytes, FileRead& result) {
    try {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(result.size));
        std::size_t done = 0;
        for (;;) {
            std::size_t got = 0;
            if (done < bytes.size()) {
                result.problem = ReadFromFile(file, std::span(bytes).subspan(done), got);
                if (result.problem != FileProblem::NoProblem) return;
                if (got == 0) break;
                done += got;
                continue;
            }
            // As large as first stated: a small read finds the end without growing the buffer.
            unsigned char probe[4096];
            result.problem = ReadFromFile(file, probe, got);
            if (result.problem != FileProblem::NoProblem) return;
            if (got == 0) break;
            if (done + std::uint64_t{got} > maxBytes) {
                result.problem = FileProblem::TooLarge;
                result.size = done + std::uint64_t{got};
                return;
            }
            const std::uint64_t grown = std::max<std::uint64_t>(65536, 2 * std::uint64_t{done});
            bytes.resize(static_cast<std::size_t>(std::min(grown, maxBytes)));
            std::copy(probe, probe + got, bytes.data() + done);
            done += got;
        }
        bytes.resize(done);
        result.size = done;
        result.bytes = std::move(bytes);
    } catch (const std::bad_alloc&) {
        result.problem = FileProblem::NoMemory;
    }
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    FileRead result;
    const OpenedFile opened = OpenFileToRead(path);
    result.problem = opened.problem;
    result.size = opened.size;
    if (opened.problem != FileProblem::NoProblem) return result;
    if (result.size > maxBytes) {
        result.problem = FileProblem::TooLarge;
    } else {
        ReadToLimit(opened.handle, maxBytes, result);
    }
    CloseReadFile(opened.handle);
    return result;
}

std::string TemporaryName() {
    static constexpr char Hex[] = "0123456789abcdef";
    std::uint64_t number = UnguessableNumber();
    std::string name(TemporaryPrefix);
    for (std::size_t i = 0; i < TemporaryDigits; ++i, number >>= 4) name += Hex[number & 15];
    name += TemporarySuffix;
    return name;
}

bool IsTemporaryName(std::string_view name) {
    if (name.size() != TemporaryPrefix.size() + TemporaryDigits + TemporarySuffix.size() ||
        !name.starts_with(TemporaryPrefix) || !name.ends_with(TemporarySuffix)) {
        return false;
    }
    const std::string_view digits = name.substr(TemporaryPrefix.size(), TemporaryDigits);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsOwnLeftover(std::string_view name, const LeftoverFacts& facts) {
    return IsTemporaryName(name) && facts.plainFile && facts.ownedByCaller && facts.ageSeconds >= LeftoverAgeSeconds;
}

}  // namespace tavrel

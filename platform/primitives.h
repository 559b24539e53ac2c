// What each backend provides beneath the rules that the platform layer writes
// once for all of them (platform/waits.cpp and its neighbours without a prefix).
// Not for the program's own use: it calls platform.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace tavrel {

// Blocks the calling thread until the deadline (MonotonicNanoseconds) or until
// messages for it arrive, which it dispatches; may return early for any reason,
// never much later. WaitUntil calls it until the clock says the deadline passed.
void WaitForMessagesUntil(std::int64_t deadline);

// ---- Files (beneath file_rules.cpp) -----------------------------------------

// An open file as the backend knows it: a descriptor, a handle.
using FileHandle = std::intptr_t;

// A file opened for reading, or why it was not.
struct OpenedFile {
    FileProblem problem = FileProblem::NoProblem;
    FileHandle handle = 0;
    std::uint64_t size = 0;  // as the system states it: only a first guess of what reading finds
};

// Opens a regular file for reading. Anything else (a folder, pipe or device) is
// NotRegular, told apart before it is opened where the system can, and opening
// never blocks. Any thread.
OpenedFile OpenFileToRead(const std::string& path);

// Reads up to into.size() bytes where the last read ended; count is 0 at the
// end. Any thread.
FileProblem ReadFromFile(FileHandle file, std::span<unsigned char> into, std::size_t& count);

// Closes a file that OpenFileToRead opened. Any thread.
void CloseReadFile(FileHandle file);

}  // namespace tavrel

// What each backend provides beneath the rules that the platform layer writes
// once for all of them (platform/waits.cpp and its neighbours without a prefix).
// Not for the program's own use: it calls platform.h.
#pragma once

#include <cstdint>

namespace tavrel {

// Blocks the calling thread until the deadline (MonotonicNanoseconds) or until
// messages for it arrive, which it dispatches; may return early for any reason,
// never much later. WaitUntil calls it until the clock says the deadline passed.
void WaitForMessagesUntil(std::int64_t deadline);

}  // namespace tavrel

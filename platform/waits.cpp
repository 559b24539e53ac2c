// The clock-checking wait, written once over each backend's WaitForMessagesUntil:
// the clock has the last word, so no early wake-up (a message, a signal, a timer
// that cannot be made) ever shortens a wait.
#include "platform/platform.h"
#include "platform/primitives.h"

namespace tavrel {

void WaitUntil(std::int64_t deadline) {
    for (std::int64_t now = MonotonicNanoseconds(); now < deadline; now = MonotonicNanoseconds()) {
        WaitForMessagesUntil(deadline);
    }
}

}  // namespace tavrel

// What the window reported to the application, for tests that link a backend
// without the application: they link app_events.cpp, which defines the
// application's callbacks and records each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrel::test {

struct AppEvents {
    std::vector<std::int32_t> buttons;                        // OnButtonPressed, in order
    std::vector<std::pair<std::int32_t, std::size_t>> edits;  // OnEditBoxChanged: control, characters grown
};

// The calls since the last time, which are then forgotten. Any thread.
AppEvents TakeAppEvents();

}  // namespace tavrel::test

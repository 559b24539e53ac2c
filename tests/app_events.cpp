#include "tests/app_events.h"

#include <mutex>

#include "platform/platform.h"

namespace tavrel {

namespace {

struct EventsState {
    std::mutex mutex;
    test::AppEvents events;
};
EventsState gEvents;

}  // namespace

void OnButtonPressed(std::int32_t control) {
    std::lock_guard lock(gEvents.mutex);
    gEvents.events.buttons.push_back(control);
}

void OnEditBoxChanged(std::int32_t control, std::size_t grown) {
    std::lock_guard lock(gEvents.mutex);
    gEvents.events.edits.emplace_back(control, grown);
}

test::AppEvents test::TakeAppEvents() {
    std::lock_guard lock(gEvents.mutex);
    return std::exchange(gEvents.events, {});
}

}  // namespace tavrel

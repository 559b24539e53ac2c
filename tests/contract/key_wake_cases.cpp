// The hotkey poll over each backend's periodic timer, whether it ticks on a
// clock or only when keys change: what fires is the same.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "services/hotkey_monitor.h"
#include "tests/contract/driver.h"

namespace tavrel {
namespace {

constexpr std::int32_t KeyF6 = KeyF1 + 5;

// The bindings, in this order; each counts its firings.
constexpr std::size_t Bindings = 4;
std::array<int, Bindings> gFired{};
template <std::size_t I>
std::uint32_t Fire(std::int32_t) {
    ++gFired[I];
    return 0;
}

// Presses the keys in order with no pause, as one chord, holds them through a
// few ticks, and lets them go; returns how often each binding fired.
std::array<int, Bindings> Chord(const std::vector<std::int32_t>& keys) {
    gFired = {};
    for (const std::int32_t key : keys) contract::SetKeyDown(key, true);
    // The backend learns of real keys a moment after they are sent (Wine later still).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    contract::PumpFor(300);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) contract::SetKeyDown(*key, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    contract::PumpFor(200);
    return gFired;
}

struct ChordCase {
    const char* what;
    std::vector<std::int32_t> keys;
    std::array<int, Bindings> fired;
};

TEST(HotkeyContract, HoldChordModifiersAndTapsFireAsTheMonitorsRulesSay) {
    ASSERT_TRUE(contract::OpenWindow());
    ClearHotkeys();
    // A key already held when the poll starts fires on its first tick.
    gFired = {};
    contract::SetKeyDown(KeyF7, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WatchHotkey(Fire<0>, KeyF7, 0, 0, 0, true);
    contract::PumpFor(300);
    EXPECT_EQ(gFired[0], 1) << "held before the poll started";
    contract::SetKeyDown(KeyF7, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    contract::PumpFor(200);

    WatchHotkey(Fire<1>, KeyF8, 0, 0, 0, true);
    WatchHotkey(Fire<2>, KeyF9, ModCtrl, 0, 0, true);
    WatchHotkey(Fire<3>, KeyF6, 0, KeyF9, 0, true);
    const ChordCase cases[] = {
        {"a held key fires once", {KeyF7}, {1, 0, 0, 0}},
        {"two keys pressed together each fire", {KeyF7, KeyF8}, {1, 1, 0, 0}},
        {"the modifier held", {KeyControl, KeyF9}, {0, 0, 1, 0}},
        {"the modifier missing", {KeyF9}, {0, 0, 0, 0}},
        {"a modifier too many", {KeyControl, KeyShift, KeyF9}, {0, 0, 0, 0}},
        {"a modifier on a binding without one", {KeyShift, KeyF7}, {0, 0, 0, 0}},
        {"the other key held", {KeyF9, KeyF6}, {0, 0, 0, 1}},
        {"the other key missing", {KeyF6}, {0, 0, 0, 0}},
    };
    for (const ChordCase& c : cases) EXPECT_EQ(Chord(c.keys), c.fired) << c.what;

    // Down and up before the poll runs again: a press since the last read, no firing.
    gFired = {};
    contract::SetKeyDown(KeyF7, true);
    contract::SetKeyDown(KeyF7, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    contract::PumpFor(200);
    EXPECT_EQ(gFired[0], 0) << "a tap between two reads";
    EXPECT_EQ(Chord({KeyF7}), (std::array<int, Bindings>{1, 0, 0, 0})) << "the next held press";
    ClearHotkeys();
}

}  // namespace
}  // namespace tavrel

// Hotkey latency end to end in the real application: key down injected to the
// recorded line appearing in ScriptBox, over 50 presses, beside the 10 ms period;
// and the period that the poll achieves in the real message loop.
#include <algorithm>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/window_layout.h"
#include "bench/inject.h"
#include "platform/platform.h"
#include "services/hotkey_monitor.h"

namespace {

using namespace tavrel;

void Row(const char* figure, double ours, double baseline) {
    std::printf("ROW %s|%.2f|%.2f|ms\n", figure, ours, baseline);
}

// When each poll ran during the first second.
std::mutex gTicksMutex;
std::vector<std::int64_t> gTicks;
bool gTiming = true;

void TimedPoll() {
    {
        std::lock_guard lock(gTicksMutex);
        if (gTiming) gTicks.push_back(MonotonicNanoseconds());
    }
    PollHotkeys();
}

void PrintPollPeriod() {
    std::lock_guard lock(gTicksMutex);
    gTiming = false;
    std::vector<double> ms;
    for (std::size_t i = 1; i < gTicks.size(); ++i) ms.push_back(static_cast<double>(gTicks[i] - gTicks[i - 1]) / 1e6);
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    Row("hotkey poll period achieved in the message loop, median (vs 10 ms asked)", ms[ms.size() / 2], 10);
    Row("hotkey poll period achieved in the message loop, p90 (vs 10 ms asked)", ms[ms.size() * 9 / 10], 10);
}

std::uint32_t Measure(std::int32_t presses) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the window is up and polling
    PrintPollPeriod();
    std::mt19937 random(7);
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        // A random phase against the poll, as a user's presses have.
        std::this_thread::sleep_for(std::chrono::microseconds(30000 + random() % 10000));
        const std::size_t before = EditBoxText(ScriptBox).size();
        const std::int64_t start = MonotonicNanoseconds();
        InjectKey(KeyF7, true);
        while (EditBoxText(ScriptBox).size() == before) {
            if (MonotonicNanoseconds() - start > 2000000000LL) break;  // missed: counted as 2 s
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ms.push_back(static_cast<double>(MonotonicNanoseconds() - start) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // held past a few ticks
        InjectKey(KeyF7, false);
    }
    std::sort(ms.begin(), ms.end());
    Row("hotkey latency, key down to line in ScriptBox, median (vs 10 ms period)", ms[ms.size() / 2], 10);
    Row("hotkey latency, key down to line in ScriptBox, p90 (vs 10 ms period)", ms[ms.size() * 9 / 10], 10);
    Row("hotkey latency, key down to line in ScriptBox, max (vs 10 ms period)", ms.back(), 10);
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (!StartTavrel()) return 1;
    // The same poll, timed: the one periodic timer takes the new routine.
    StartPeriodicTimer(DefaultHotkeyPeriod, TimedPoll);
    StartThread(Measure, argc > 1 ? std::atoi(argv[1]) : 50);
    RunMessageLoop();
    return 0;
}

// The contract driver for the simulated backend: its window, keys and clicks are in memory.
#include <utility>

#include "tests/sim/sim_platform.h"
#include "tests/contract/driver.h"

namespace tavrel {
namespace contract {

namespace {
struct Target {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::size_t seenBefore = 0;
} gTarget;
std::size_t gNoticesTaken = 0;
}  // namespace

bool OpenWindow() {
    if (sim::WindowCreated()) return true;
    return CreateMainWindow(ContractWindow);
}

// The UI thread's wait dispatches what was posted; then the worker threads get their time too.
void PumpFor(int ms) {
    // The periodic timer ticks on the clock as the pumped time passes.
    const std::int64_t end = MonotonicNanoseconds() + std::int64_t{ms} * 1000000;
    for (;;) {
        const sim::PeriodicTimerInfo timer = sim::PeriodicTimer();
        const std::int64_t tick = MonotonicNanoseconds() + std::int64_t{timer.period} * 1000000;
        if (timer.routine == nullptr || timer.period <= 0 || tick > end) break;
        WaitUntil(tick);
        sim::RunUntil(sim::NowMilliseconds());
        sim::Tick();
    }
    WaitUntil(end);
    sim::RunUntil(sim::NowMilliseconds());
}

void SetKeyDown(std::int32_t code, bool down) { sim::SetKey(code, down); }

void ClickControl(std::int32_t control) {
    if (ContractControls[control].kind == ControlKind::Button) sim::PressButton(control);
}

void TypeIntoScriptBox(std::string_view letters) { sim::Type(ScriptBoxControl, letters); }

bool OpenClickTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    gTarget = {x, y, width, height, sim::MouseLog().size()};
    return true;
}

// The simulated screen has no windows: an event counts when it lies in the target's rectangle.
std::vector<ButtonEvent> TargetEvents(std::size_t, int) {
    std::vector<ButtonEvent> events;
    const auto log = sim::MouseLog();
    const std::size_t from = std::exchange(gTarget.seenBefore, log.size());
    for (std::size_t i = from; i < log.size(); ++i) {
        const sim::MouseEvent& e = log[i];
        if (e.x >= gTarget.x && e.y >= gTarget.y && e.x < gTarget.x + gTarget.width && e.y < gTarget.y + gTarget.height) {
            events.push_back({{e.x, e.y}, e.button, e.down});
        }
    }
    return events;
}

void CloseClickTarget() {}

std::uint64_t ShownCursor() {
    const std::vector<bool> calls = sim::BusyCalls();
    return !calls.empty() && calls.back() ? 1 : 0;
}

// The simulated window shows a notice as soon as it is recorded.
std::optional<std::string> TakeNotice(int) {
    const std::vector<std::string> notices = sim::Notices();
    if (gNoticesTaken >= notices.size()) return std::nullopt;
    return notices[gNoticesTaken++];
}

void PostToUiThread(void (*work)(), int afterMs) { sim::PostMessageAt(sim::NowMilliseconds() + afterMs, work); }

std::string TempFolder() {
    static int made = 0;
    const std::string folder = "sim-temp/" + std::to_string(++made);
    sim::MakeFolder(folder);
    return folder;
}

void BreakWrites(const std::string&) { sim::FailWrites(FileProblem::Failed); }
void RestoreWrites() { sim::FailWrites(FileProblem::NoProblem); }

void SetWriteProtected(const std::string& path, bool on) { sim::SetReadOnly(path, on); }

void MakeFolder(const std::string& path) { sim::MakeFolder(path); }

void MakeFileOfAge(const std::string& path, int daysAgo) {
    sim::SetFile(path, {'o', 'l', 'd'});
    sim::SetFileAge(path, std::int64_t{daysAgo} * 24 * 3600);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& path : sim::FileNames()) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && path.substr(0, slash) == folder) names.push_back(path.substr(slash + 1));
    }
    return names;
}

}  // namespace contract
}  // namespace tavrel

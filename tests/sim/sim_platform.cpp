// Simulated backend: in memory, with a virtual clock, for deterministic tests.
// Differs from the real ones: notices are only recorded, and clicks are refused
// when a test says so.
#include "tests/sim/sim_platform.h"
#include "text/messages.h"

#include "platform/file_rules.h"
#include "platform/primitives.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace tavrel {

namespace {

// A parked scheduled thread. Each has its own condition variable, woken only by
// the scheduler: no broadcast reaches every parked thread, and no timed wait of
// the controlling thread shares a condition variable with the parked ones.
struct Waiter {
    bool released = false;
    std::condition_variable wake;
};

// A thread that runs the routines of StartThread one after another and is never
// ended: under Wine, with many short-lived threads starting and ending, a new
// thread now and then never reached its routine (winpthreads' start-up locks).
struct Worker {
    std::condition_variable wake;
    ThreadRoutine routine = nullptr;
    std::int32_t parameter = 0;
};

struct SimState {
    std::mutex mutex;
    std::condition_variable settled;  // running or alive went down; waited on by the controlling thread only

    std::array<bool, 256> down{};
    std::array<bool, 256> pressedSinceQuery{};
    std::vector<std::int32_t> lastCodes;
    sim::PeriodicTimerInfo periodic;

    std::int64_t now = 0;
    int alive = 0;    // simulated threads alive
    int running = 0;  // simulated threads alive and not waiting
    std::map<std::pair<std::int64_t, std::uint64_t>, Waiter*> waiters;  // by deadline, then arrival
    std::uint64_t arrivals = 0;
    std::vector<Worker*> idleWorkers;
    std::deque<std::pair<std::int64_t, std::function<void()>>> posted;
    bool failThreads = false;
    bool threadFailureTold = false;
    int timerWaits = 0;
    std::int64_t clickCost = 0, lateWake = 0, nextStall = 0;

    ScreenPoint cursor;
    std::vector<sim::MouseEvent> mouse;
    bool refuseClicks = false;
    int refusedClicks = 0;
    std::vector<std::string> notices;

    std::map<std::string, sim::SimFile> files;
    std::map<FileHandle, std::pair<std::vector<unsigned char>, std::size_t>> openReads;  // bytes, where reading is
    FileHandle nextReadHandle = 1;
    std::set<std::string> readOnlyFolders;
    FileProblem failWrites = FileProblem::NoProblem;
    bool failAllocations = false;
    std::vector<bool> busyCalls;

    bool windowCreated = false;
    bool failWindow = false;
    std::vector<std::string> texts;
    std::vector<ControlKind> kinds;
    std::vector<EditBoxStyle> styles;
    EditBoxCapacity capacity;
    std::vector<std::string> messages;
    sim::DialogInfo dialog;
    std::optional<std::string> dialogAnswer;
    bool replaceAnswer = true;
    std::string dialogName;
};
SimState gSim;

thread_local bool tScheduled = false;

// Real-time slice of every wait on a condition variable here. Waits re-check
// their condition at least this often, so a lost or late wake-up (seen with
// winpthreads under Wine on a loaded machine) costs a slice, never a hang.
constexpr auto Slice = std::chrono::milliseconds(50);

// Waits up to realLimit for done, in slices. Lock held.
template <typename Done>
bool WaitReal(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration realLimit, Done done) {
    const auto end = std::chrono::steady_clock::now() + realLimit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        gSim.settled.wait_for(lock, std::min<std::chrono::steady_clock::duration>(Slice, end - now));
    }
    return true;
}

// Blocks a scheduled thread until the clock reaches deadline. Lock held.
void WaitScheduled(std::unique_lock<std::mutex>& lock, std::int64_t deadline) {
    Waiter waiter;
    gSim.waiters.emplace(std::make_pair(deadline, gSim.arrivals++), &waiter);
    --gSim.running;
    gSim.settled.notify_all();
    while (!waiter.released) waiter.wake.wait_for(lock, Slice);
}

// Moves virtual time to deadline for the calling thread, with no wait counted.
void AdvanceTo(std::int64_t deadline) {
    std::unique_lock lock(gSim.mutex);
    if (tScheduled) {
        WaitScheduled(lock, deadline);
    } else {
        gSim.now = std::max(gSim.now, deadline);
    }
}

// The default extension for a saved name whose last path component has no dot.
std::string WithDefaultExtension(std::string name, const std::string& extension) {
    const std::size_t last = name.find_last_of('/');
    const std::string_view leaf = std::string_view(name).substr(last == std::string::npos ? 0 : last + 1);
    if (!extension.empty() && leaf.find('.') == std::string_view::npos) name += "." + extension;
    return name;
}

// Lets scheduled threads run until limit; with untilIdle, stops when none is alive.
bool Run(std::int64_t limit, bool untilIdle) {
    std::unique_lock lock(gSim.mutex);
    for (;;) {
        // A thread runs only microseconds between two waits: seconds mean it is stuck.
        if (!WaitReal(lock, std::chrono::seconds(10), [] { return gSim.running == 0; })) return false;
        if (untilIdle && gSim.alive == 0) return true;
        if (gSim.waiters.empty() || gSim.waiters.begin()->first.first > limit) {
            gSim.now = std::max(gSim.now, limit);
            return !untilIdle;
        }
        auto first = gSim.waiters.begin();
        gSim.now = std::max(gSim.now, first->first.first);
        Waiter* waiter = first->second;
        gSim.waiters.erase(first);
        ++gSim.running;
        waiter->released = true;
        waiter->wake.notify_one();  // under the lock: the waiter cannot return and free itself first
    }
}

// The life of a worker thread: a routine, then idle until StartThread hands it the next.
void RunWorker(Worker* worker) {
    tScheduled = true;
    for (;;) {
        worker->routine(worker->parameter);
        std::unique_lock lock(gSim.mutex);
        --gSim.alive;
        --gSim.running;
        gSim.settled.notify_all();
        worker->routine = nullptr;
        gSim.idleWorkers.push_back(worker);
        while (worker->routine == nullptr) worker->wake.wait_for(lock, Slice);
    }
}

void LogButton(std::int32_t x, std::int32_t y, int button) {
    gSim.mouse.push_back({gSim.now, x, y, button, true});
    gSim.mouse.push_back({gSim.now, x, y, button, false});
}

}  // namespace

// ---- The contract ---------------------------------------------------------

void ReadKeySnapshot(std::span<const std::int32_t> codes, KeySnapshot& snapshot) {
    std::lock_guard lock(gSim.mutex);
    gSim.lastCodes.assign(codes.begin(), codes.end());
    for (std::int32_t code : codes) {
        if (code < 1 || code > 255) continue;
        const auto i = static_cast<std::size_t>(code);
        snapshot[i] = static_cast<std::int16_t>((gSim.down[i] ? 0x8000 : 0) | (gSim.pressedSinceQuery[i] ? 1 : 0));
        gSim.pressedSinceQuery[i] = false;
    }
}

void StartPeriodicTimer(std::int32_t periodMs, void (*routine)()) {
    std::lock_guard lock(gSim.mutex);
    gSim.periodic.period = periodMs;
    gSim.periodic.routine = routine;
    ++gSim.periodic.starts;
}

void StartThread(ThreadRoutine routine, std::int32_t parameter) {
    Worker* fresh = nullptr;
    {
        std::lock_guard lock(gSim.mutex);
        if (gSim.failThreads) {
            // As the real backends tell the user, once: here, among the messages shown.
            if (!std::exchange(gSim.threadFailureTold, true)) gSim.messages.emplace_back(MsgNoThread);
            return;
        }
        ++gSim.alive;
        ++gSim.running;
        if (!gSim.idleWorkers.empty()) {
            Worker* worker = gSim.idleWorkers.back();
            gSim.idleWorkers.pop_back();
            worker->routine = routine;
            worker->parameter = parameter;
            worker->wake.notify_one();
            return;
        }
        fresh = new Worker;
        fresh->routine = routine;
        fresh->parameter = parameter;
    }
    try {
        std::thread(RunWorker, fresh).detach();
    } catch (const std::system_error&) {
        // As on the real backends: no thread, no routine, the program goes on.
        delete fresh;
        std::lock_guard lock(gSim.mutex);
        --gSim.alive;
        --gSim.running;
        gSim.settled.notify_all();
    }
}

std::int64_t MonotonicNanoseconds() {
    std::lock_guard lock(gSim.mutex);
    return gSim.now;
}

void WaitForMessagesUntil(std::int64_t deadline) {
    std::unique_lock lock(gSim.mutex);
    if (deadline > gSim.now) {
        ++gSim.timerWaits;
        deadline += gSim.lateWake + std::exchange(gSim.nextStall, 0);
    }
    if (tScheduled) {
        if (deadline > gSim.now) WaitScheduled(lock, deadline);
        return;
    }
    // Messages posted for this thread are dispatched at their time inside the wait.
    while (!gSim.posted.empty() && gSim.posted.front().first < deadline) {
        gSim.now = std::max(gSim.now, gSim.posted.front().first);
        auto message = std::move(gSim.posted.front().second);
        gSim.posted.pop_front();
        lock.unlock();
        message();
        lock.lock();
    }
    gSim.now = std::max(gSim.now, deadline);
}

ScreenPoint CursorPosition() {
    std::lock_guard lock(gSim.mutex);
    return gSim.cursor;
}

bool ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    std::int64_t until = 0;
    bool refused = false;
    {
        std::lock_guard lock(gSim.mutex);
        gSim.cursor = {x, y};
        refused = gSim.refuseClicks;
        if (refused) {
            // As when the system drops a click: the cursor moved, no button reached anything.
            ++gSim.refusedClicks;
        } else {
            const int button = (kind == ClickRight || kind == ClickRightTwice) ? 3 : 1;
            const int pairs = (kind == ClickLeftTwice || kind == ClickRightTwice) ? 2 : 1;
            for (int i = 0; i < pairs; ++i) LogButton(x, y, button);
        }
        if (gSim.clickCost == 0) return !refused;
        until = gSim.now + gSim.clickCost;
    }
    AdvanceTo(until);  // the click's own cost, charged to the caller
    return !refused;
}

namespace {

// A name component longer than real file systems allow.
bool NameTooLong(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        if (slash - start > sim::MaxNameBytes) return true;
    }
    return path.size() - start > sim::MaxNameBytes;
}

// The folder part of a path, "" for a bare name.
std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Removes the leftovers in folder that a save may remove; every simulated file is the caller's. Lock held.
void SweepLeftovers(const std::string& folder) {
    const std::int64_t now = std::time(nullptr);
    std::erase_if(gSim.files, [&](const auto& entry) {
        const auto& [path, file] = entry;
        const std::size_t cut = folder.empty() ? 0 : folder.size() + 1;
        if (Parent(path) != folder) return false;
        return IsOwnLeftover(std::string_view(path).substr(cut),
                             {file.kind == sim::FileKind::Regular, true, now - file.written});
    });
}

}  // namespace

OpenedFile OpenFileToRead(const std::string& path) {
    std::lock_guard lock(gSim.mutex);
    OpenedFile opened;
    const auto it = gSim.files.find(path);
    if (NameTooLong(path)) {
        opened.problem = FileProblem::NameTooLong;
    } else if (it == gSim.files.end()) {
        opened.problem = FileProblem::Missing;
    } else if (it->second.kind != sim::FileKind::Regular) {
        opened.problem = FileProblem::NotRegular;
    } else {
        opened.handle = gSim.nextReadHandle++;
        opened.size = it->second.bytes.size();
        gSim.openReads[opened.handle] = {it->second.bytes, 0};
    }
    return opened;
}

FileProblem ReadFromFile(FileHandle file, std::span<unsigned char> into, std::size_t& count) {
    std::lock_guard lock(gSim.mutex);
    if (gSim.failAllocations) throw std::bad_alloc();
    auto& [bytes, at] = gSim.openReads.at(file);
    count = std::min(into.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    at += count;
    return FileProblem::NoProblem;
}

void CloseReadFile(FileHandle file) {
    std::lock_guard lock(gSim.mutex);
    gSim.openReads.erase(file);
}

FileProblem WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes, std::string* keptAt) {
    std::lock_guard lock(gSim.mutex);
    if (NameTooLong(path)) return FileProblem::NameTooLong;
    const auto it = gSim.files.find(path);
    if (it != gSim.files.end()) {
        if (it->second.kind != sim::FileKind::Regular) return FileProblem::NotRegular;
        if (it->second.readOnly) return FileProblem::ReadOnly;
    }
    const std::string parent = Parent(path);
    const auto folder = gSim.files.find(parent);
    if (!parent.empty() && parent != sim::ProgramFolder &&
        (folder == gSim.files.end() || folder->second.kind != sim::FileKind::Folder)) {
        return FileProblem::Missing;
    }
    if (gSim.readOnlyFolders.contains(parent)) return FileProblem::FolderReadOnly;
    if (gSim.failWrites == FileProblem::KeptAside) {
        // The old file taken away, the new content left under the temporary's name.
        const std::string kept = (parent.empty() ? "" : parent + "/") + sim::KeptName;
        gSim.files.erase(path);
        gSim.files[kept].bytes.assign(bytes.begin(), bytes.end());
        if (keptAt != nullptr) *keptAt = kept;
        return FileProblem::KeptAside;
    }
    if (gSim.failWrites != FileProblem::NoProblem) return gSim.failWrites;
    SweepLeftovers(parent);
    sim::SimFile& file = gSim.files[path];
    file.bytes.assign(bytes.begin(), bytes.end());
    file.written = std::time(nullptr);
    return FileProblem::NoProblem;
}

std::string ProgramDirectory() { return sim::ProgramFolder; }

std::string PathToText(std::string_view path) { return std::string(path); }

bool CreateMainWindow(const WindowSpec& window) {
    std::lock_guard lock(gSim.mutex);
    if (gSim.failWindow) return false;
    gSim.windowCreated = true;
    gSim.texts.clear();
    gSim.kinds.clear();
    for (const ControlSpec& control : window.controls) {
        gSim.texts.emplace_back(control.text);
        gSim.kinds.push_back(control.kind);
    }
    gSim.styles.assign(gSim.texts.size(), {});
    return true;
}

void RunMessageLoop() {}

namespace {

// Whether control is an edit box of the window. Lock held.
bool IsEdit(std::int32_t control) {
    return control >= 0 && static_cast<std::size_t>(control) < gSim.kinds.size() &&
           (gSim.kinds[control] == ControlKind::LineEdit || gSim.kinds[control] == ControlKind::ScriptEdit);
}

}  // namespace

std::string EditBoxText(std::int32_t control) {
    std::lock_guard lock(gSim.mutex);
    return IsEdit(control) ? gSim.texts[control] : std::string();
}

void SetEditBoxText(std::int32_t control, std::string_view text) {
    std::lock_guard lock(gSim.mutex);
    if (IsEdit(control)) gSim.texts[control] = text;
}

void AppendToEditBox(std::int32_t control, std::string_view text) {
    std::lock_guard lock(gSim.mutex);
    if (IsEdit(control)) gSim.texts[control] += text;
}

std::size_t EditBoxLength(std::int32_t control) { return EditBoxText(control).size(); }

void SetEditBoxStyle(std::int32_t control, EditBoxStyle style) {
    std::lock_guard lock(gSim.mutex);
    if (IsEdit(control)) gSim.styles[control] = style;
}

EditBoxCapacity ScriptBoxCapacity() {
    std::lock_guard lock(gSim.mutex);
    return gSim.capacity;
}

void RunSerialised(void (*work)(void*), void* data) {
    // The simulated window has no thread of its own: one lock stands for it.
    static std::recursive_mutex serial;
    std::lock_guard lock(serial);
    work(data);
}

void ShowMessage(std::string_view text) {
    std::lock_guard lock(gSim.mutex);
    gSim.messages.emplace_back(text);
}

void ShowNotice(std::string_view text) {
    std::lock_guard lock(gSim.mutex);
    gSim.notices.emplace_back(text);
}

void ShowBusy(bool busy) {
    std::lock_guard lock(gSim.mutex);
    gSim.busyCalls.push_back(busy);
}

void SetupFileDialog(std::string_view filterDescription, std::string_view pattern, std::string_view defaultExtension,
                     const std::string& initialDirectory) {
    std::lock_guard lock(gSim.mutex);
    gSim.dialog.filterDescription = filterDescription;
    gSim.dialog.pattern = pattern;
    gSim.dialog.defaultExtension = defaultExtension;
    gSim.dialog.initialDirectory = initialDirectory;
}

std::optional<std::string> ShowFileDialog(DialogMode mode) {
    std::lock_guard lock(gSim.mutex);
    gSim.dialog.modesShown.push_back(mode);
    gSim.dialog.offeredNames.push_back(gSim.dialogName);
    auto answer = std::exchange(gSim.dialogAnswer, std::nullopt);
    if (!answer) return answer;
    if (mode == DialogMode::Save) {
        answer = WithDefaultExtension(*answer, gSim.dialog.defaultExtension);
        if (gSim.files.count(*answer) != 0) {
            gSim.dialog.replaceQuestions.push_back(*answer);
            // Declining the question and then cancelling: the whole dialog is cancelled.
            if (!std::exchange(gSim.replaceAnswer, true)) return std::nullopt;
        }
    }
    gSim.dialogName = *answer;
    return answer;
}

// ---- Control for the tests ------------------------------------------------

namespace sim {

void Reset() {
    std::lock_guard lock(gSim.mutex);
    gSim.down = {};
    gSim.pressedSinceQuery = {};
    gSim.lastCodes.clear();
    gSim.periodic = {};
    gSim.now = 0;
    // Parked threads of a failed test stay in waiters: dropping them would park them forever.
    gSim.posted.clear();
    gSim.failThreads = false;
    gSim.threadFailureTold = false;
    gSim.timerWaits = 0;
    gSim.clickCost = gSim.lateWake = gSim.nextStall = 0;
    gSim.cursor = {};
    gSim.mouse.clear();
    gSim.refuseClicks = false;
    gSim.refusedClicks = 0;
    gSim.notices.clear();
    gSim.files.clear();
    gSim.failWrites = FileProblem::NoProblem;
    gSim.failAllocations = false;
    gSim.readOnlyFolders.clear();
    gSim.busyCalls.clear();
    gSim.windowCreated = false;
    gSim.failWindow = false;
    gSim.texts.clear();
    gSim.kinds.clear();
    gSim.styles.clear();
    gSim.capacity = {};
    gSim.messages.clear();
    gSim.dialog = {};
    gSim.dialogAnswer.reset();
    gSim.replaceAnswer = true;
    gSim.dialogName.clear();
}

EditBoxStyle Style(std::int32_t control) {
    std::lock_guard lock(gSim.mutex);
    return control >= 0 && static_cast<std::size_t>(control) < gSim.styles.size() ? gSim.styles[control] : EditBoxStyle{};
}

void SetCapacity(EditBoxCapacity capacity) {
    std::lock_guard lock(gSim.mutex);
    gSim.capacity = capacity;
}

void Type(std::int32_t control, std::string_view text) {
    {
        std::lock_guard lock(gSim.mutex);
        if (!IsEdit(control) || gSim.styles[control].readOnly) return;
        gSim.texts[control] += text;
    }
    OnEditBoxChanged(control, text.size());
}

void SetKey(std::int32_t code, bool down) {
    std::lock_guard lock(gSim.mutex);
    gSim.down[static_cast<std::size_t>(code & 0xFF)] = down;
    if (down) gSim.pressedSinceQuery[static_cast<std::size_t>(code & 0xFF)] = true;
}

void Tap(std::int32_t code) {
    std::lock_guard lock(gSim.mutex);
    gSim.pressedSinceQuery[static_cast<std::size_t>(code & 0xFF)] = true;
}

std::vector<std::int32_t> LastReadCodes() {
    std::lock_guard lock(gSim.mutex);
    return gSim.lastCodes;
}

PeriodicTimerInfo PeriodicTimer() {
    std::lock_guard lock(gSim.mutex);
    return gSim.periodic;
}

void Tick(int count) {
    for (int i = 0; i < count; ++i) {
        void (*routine)() = PeriodicTimer().routine;
        if (routine != nullptr) routine();
    }
}

std::int64_t NowNanoseconds() { return MonotonicNanoseconds(); }

bool RunUntil(std::int64_t limitMs) { return Run(limitMs * 1000000, false); }

bool RunUntilIdle(std::int64_t limitMs) { return Run(limitMs * 1000000, true); }

int ThreadsAlive() {
    std::lock_guard lock(gSim.mutex);
    return gSim.alive;
}

bool WaitSettled(int realMilliseconds) {
    std::unique_lock lock(gSim.mutex);
    return WaitReal(lock, std::chrono::milliseconds(realMilliseconds), [] { return gSim.running == 0; });
}

bool WaitThreadsDone(int realMilliseconds) {
    std::unique_lock lock(gSim.mutex);
    return WaitReal(lock, std::chrono::milliseconds(realMilliseconds), [] { return gSim.alive == 0; });
}

void PostMessageAt(std::int64_t atMs, std::function<void()> message) {
    std::lock_guard lock(gSim.mutex);
    gSim.posted.emplace_back(atMs * 1000000, std::move(message));
}

void FailThreads(bool fail) {
    std::lock_guard lock(gSim.mutex);
    gSim.failThreads = fail;
}

int TimerWaits() {
    std::lock_guard lock(gSim.mutex);
    return gSim.timerWaits;
}

void ChargeTime(std::int64_t clickNs, std::int64_t lateWakeNs, std::int64_t nextStallNs) {
    std::lock_guard lock(gSim.mutex);
    gSim.clickCost = clickNs;
    gSim.lateWake = lateWakeNs;
    gSim.nextStall = nextStallNs;
}

void SetCursor(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(gSim.mutex);
    gSim.cursor = {x, y};
}

std::vector<MouseEvent> MouseLog() {
    std::lock_guard lock(gSim.mutex);
    return gSim.mouse;
}

void RefuseClicks(bool refuse) {
    std::lock_guard lock(gSim.mutex);
    gSim.refuseClicks = refuse;
}

int RefusedClicks() {
    std::lock_guard lock(gSim.mutex);
    return gSim.refusedClicks;
}

void SetFile(const std::string& path, std::vector<unsigned char> bytes) {
    std::lock_guard lock(gSim.mutex);
    gSim.files[path] = SimFile{std::move(bytes), FileKind::Regular, false, std::time(nullptr)};
}

void SetFileKind(const std::string& path, FileKind kind) {
    std::lock_guard lock(gSim.mutex);
    gSim.files[path].kind = kind;
}

void MakeFolder(const std::string& folder) { SetFileKind(folder, FileKind::Folder); }

void SetReadOnly(const std::string& path, bool readOnly) {
    std::lock_guard lock(gSim.mutex);
    gSim.files[path].readOnly = readOnly;
}

void SetFileAge(const std::string& path, std::int64_t seconds) {
    std::lock_guard lock(gSim.mutex);
    gSim.files[path].written = std::time(nullptr) - seconds;
}

void SetFolderReadOnly(const std::string& folder, bool readOnly) {
    std::lock_guard lock(gSim.mutex);
    if (readOnly) {
        gSim.readOnlyFolders.insert(folder);
    } else {
        gSim.readOnlyFolders.erase(folder);
    }
}

std::optional<std::vector<unsigned char>> File(const std::string& path) {
    std::lock_guard lock(gSim.mutex);
    const auto it = gSim.files.find(path);
    if (it == gSim.files.end() || it->second.kind != FileKind::Regular) return std::nullopt;
    return it->second.bytes;
}

std::vector<std::string> FileNames() {
    std::lock_guard lock(gSim.mutex);
    std::vector<std::string> names;
    for (const auto& [name, file] : gSim.files) names.push_back(name);
    return names;
}

void FailWrites(FileProblem problem) {
    std::lock_guard lock(gSim.mutex);
    gSim.failWrites = problem;
}

void FailAllocations(bool fail) {
    std::lock_guard lock(gSim.mutex);
    gSim.failAllocations = fail;
}

std::vector<bool> BusyCalls() {
    std::lock_guard lock(gSim.mutex);
    return gSim.busyCalls;
}

bool WindowCreated() {
    std::lock_guard lock(gSim.mutex);
    return gSim.windowCreated;
}

void FailWindow(bool fail) {
    std::lock_guard lock(gSim.mutex);
    gSim.failWindow = fail;
}

void PressButton(std::int32_t control) { OnButtonPressed(control); }

std::vector<std::string> Messages() {
    std::lock_guard lock(gSim.mutex);
    return gSim.messages;
}

std::vector<std::string> Notices() {
    std::lock_guard lock(gSim.mutex);
    return gSim.notices;
}

DialogInfo Dialog() {
    std::lock_guard lock(gSim.mutex);
    return gSim.dialog;
}

void AnswerDialog(std::optional<std::string> answer, bool replace) {
    std::lock_guard lock(gSim.mutex);
    gSim.dialogAnswer = std::move(answer);
    gSim.replaceAnswer = replace;
}

}  // namespace sim

}  // namespace tavrel

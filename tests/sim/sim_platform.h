// Control of the simulated backend, for the deterministic tests: a virtual
// keyboard, cursor, click log, clock, periodic timer, files, window and dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavrel::sim {

// Everything back to its starting state. No simulated thread may be alive.
void Reset();

// Keys: down sets the down bit and the "pressed since last query" bit; a tap sets
// only the latter, as for a press and release between two queries.
void SetKey(std::int32_t code, bool down);
void Tap(std::int32_t code);
// The codes named by the last ReadKeySnapshot.
std::vector<std::int32_t> LastReadCodes();

struct PeriodicTimerInfo {
    std::int32_t period = 0;
    void (*routine)() = nullptr;
    int starts = 0;
};
PeriodicTimerInfo PeriodicTimer();
// Runs the periodic timer's routine count times on the calling thread.
void Tick(int count = 1);

// The virtual clock. Waits of threads started with StartThread are scheduled:
// time moves only inside RunUntil/RunUntilIdle, to the earliest deadline, once
// every such thread is waiting. A wait on any other thread advances time at once.
std::int64_t NowNanoseconds();
inline std::int64_t NowMilliseconds() { return NowNanoseconds() / 1000000; }
// Runs simulated threads until virtual time limitMs; false if one of them kept
// running for seconds of real time without waiting.
bool RunUntil(std::int64_t limitMs);
// Runs until no simulated thread is alive (true) or virtual time limitMs (false).
bool RunUntilIdle(std::int64_t limitMs = 24LL * 3600 * 1000);
int ThreadsAlive();
// Real-time wait until every simulated thread waits or has ended, without moving the clock.
bool WaitSettled(int realMilliseconds = 5000);
// Real-time wait for the simulated threads to end without moving the clock.
bool WaitThreadsDone(int realMilliseconds = 5000);

// A message for waits on unscheduled threads, dispatched at virtual time atMs
// by the wait whose span holds that time.
void PostMessageAt(std::int64_t atMs, std::function<void()> message);
// While set, StartThread cannot start a thread, as when the system has none to give.
void FailThreads(bool fail);
// WaitUntil calls that had to wait, since the reset.
int TimerWaits();
// Time that real machines spend where the sim spends none, charged to the calling
// thread's clock: each ClickAt costs clickNs; each wait wakes lateWakeNs past its
// deadline; the next wait alone wakes nextStallNs later still.
void ChargeTime(std::int64_t clickNs, std::int64_t lateWakeNs, std::int64_t nextStallNs = 0);

void SetCursor(std::int32_t x, std::int32_t y);
struct MouseEvent {
    std::int64_t timeNs;
    std::int32_t x, y;
    int button;  // 1 left, 3 right
    bool down;
};
std::vector<MouseEvent> MouseLog();
// While set, ClickAt refuses every click as the system may: the cursor moves,
// nothing is logged, false is returned.
void RefuseClicks(bool refuse);
// Clicks refused since the reset.
int RefusedClicks();

// Files live in memory: regular files, and folders or special files (a pipe,
// a device) that exist but are no files to read or replace. As on a real disk,
// a file is written only into a folder that exists. Failures can be forced.
enum class FileKind { Regular, Folder, Special };
struct SimFile {
    std::vector<unsigned char> bytes;
    FileKind kind = FileKind::Regular;
    bool readOnly = false;
    std::int64_t written = 0;  // when last written, in seconds of the system's clock (time())
};
// The longest name component, in bytes, as on real file systems.
constexpr std::size_t MaxNameBytes = 255;
void SetFile(const std::string& path, std::vector<unsigned char> bytes);
void SetFileKind(const std::string& path, FileKind kind);
// A folder files can be written in, besides the current one and the program's.
void MakeFolder(const std::string& folder);
void SetReadOnly(const std::string& path, bool readOnly);
// Makes the file last written seconds ago.
void SetFileAge(const std::string& path, std::int64_t seconds);
void SetFolderReadOnly(const std::string& folder, bool readOnly);
// A regular file's bytes, or nothing.
std::optional<std::vector<unsigned char>> File(const std::string& path);
// Every name that exists, files and others.
std::vector<std::string> FileNames();
// Makes every write that would succeed fail with problem (NoProblem: succeed again).
// KeptAside removes the old file and keeps the new content as KeptName in its folder.
void FailWrites(FileProblem problem);
inline const std::string KeptName = ".tavrel-0123456789abcdef.tmp";
// Makes reading a file run out of memory (std::bad_alloc).
void FailAllocations(bool fail);
// The ShowBusy calls so far, in order.
std::vector<bool> BusyCalls();
inline const std::string ProgramFolder = "sim-program";

// The window: whether it exists, control texts by index, and button presses.
bool WindowCreated();
void FailWindow(bool fail);
void PressButton(std::int32_t control);
std::vector<std::string> Messages();
// The texts of ShowNotice so far, in order.
std::vector<std::string> Notices();
// An edit box's style now.
EditBoxStyle Style(std::int32_t control);
// What ScriptBoxCapacity reports (no limit after Reset).
void SetCapacity(EditBoxCapacity capacity);
// The user types text at the end of an edit box (nothing while it is read-only).
void Type(std::int32_t control, std::string_view text);

struct DialogInfo {
    std::string filterDescription, pattern, defaultExtension;
    std::string initialDirectory;
    std::vector<DialogMode> modesShown;
    std::vector<std::string> offeredNames;
    std::vector<std::string> replaceQuestions;  // the names the save dialog asked about
};
DialogInfo Dialog();
// What the user will confirm in the next dialog: a path, or nothing to cancel;
// and the answer to a question whether to replace an existing file.
void AnswerDialog(std::optional<std::string> answer, bool replace = true);

}  // namespace tavrel::sim

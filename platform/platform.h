// The one contract between Tavrel and the operating system. Every backend
// (win32_*, x11_*, sim_*) implements all of it; the build links exactly one.
// No OS header here: callers see only the project's own types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// A routine with the shape of a thread routine: one 32-bit parameter in, 32-bit value out.
using ThreadRoutine = std::uint32_t (*)(std::int32_t parameter);

// ---- Key state ------------------------------------------------------------

// Keys and mouse buttons are numbered 1..255 as the hotkey table numbers them
// (Windows' virtual-key codes); these are the ones the program names.
enum KeyNumber : std::int32_t {
    KeyLeftButton = 1,
    KeyRightButton = 2,
    KeyMiddleButton = 4,
    KeyShift = 16,
    KeyControl = 17,
    KeyAlt = 18,
    KeyLeftWin = 91,
    KeyRightWin = 92,
    KeyF1 = 112,
    KeyF7 = 118,
    KeyF8 = 119,
    KeyF9 = 120,
    KeyF10 = 121,
};

// Key states indexed by key code 1..255: negative while down, 0 while up,
// positive (1) when only "pressed since the last query" is known.
using KeySnapshot = std::array<std::int16_t, 256>;

// Fills snapshot[code] for every code named (codes outside 1..255 are ignored);
// other entries may be filled too or left as they were. Any thread.
void ReadKeySnapshot(std::span<const std::int32_t> codes, KeySnapshot& snapshot);

// ---- Threads and time -----------------------------------------------------

// Runs routine every periodMs (1 when below 1) on the calling thread's message
// loop. A second call replaces the first: there is one periodic timer. UI thread.
// The timer drives the key poll, so a backend that learns of every key and
// button change as it happens may instead tick once at the start and then soon
// after each change, and never while nothing changed (an idle program stays
// asleep). A press and release that it learns of together, like two that fall
// between clocked ticks, read as a press since the last query.
void StartPeriodicTimer(std::int32_t periodMs, void (*routine)());

// Starts a detached thread running routine(parameter) at once. When the system
// cannot start a thread the routine does not run, the program goes on, and the
// user is told (the first time only, so a failing poll cannot flood). Any thread.
void StartThread(ThreadRoutine routine, std::int32_t parameter);

// Monotonic clock in nanoseconds. Any thread.
std::int64_t MonotonicNanoseconds();

// Blocks the calling thread until MonotonicNanoseconds() reaches deadline, dispatching this thread's messages meanwhile (the wait is never shortened by them); returns at once when the deadline has passed. Any thread.
void WaitUntil(std::int64_t deadline);

// ---- Pointer --------------------------------------------------------------

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The cursor's position in virtual-screen pixels. Any thread.
ScreenPoint CursorPosition();

// What ClickAt presses; any other value acts as ClickLeft.
enum ClickKind : std::int32_t { ClickLeft = 0, ClickLeftTwice = 1, ClickRight = 2, ClickRightTwice = 3 };

// Moves the cursor to x, y and clicks there (a ClickKind). Down and up follow
// with no pause. False when the system refused the click or could not make it
// (the cursor may have moved all the same). Any thread.
bool ClickAt(std::int32_t x, std::int32_t y, std::int32_t kind);

// ---- Files ----------------------------------------------------------------
// Paths are UTF-8 text; each backend converts them at its own edge.

// Why a file could not be read or written, for the message the user sees.
enum class FileProblem {
    NoProblem,
    Missing,         // no such file or folder
    NotRegular,      // a folder, device, pipe or anything else that is not a plain file
    TooLarge,        // larger than the reader allows; FileRead::size says how large
    ReadOnly,        // the file is write-protected
    FolderReadOnly,  // no new file can be made in its folder
    NoAccess,        // permission denied
    NoSpace,         // the disk or the user's quota is full
    InUse,           // another program holds the file and does not let it go
    NameTooLong,
    NoMemory,
    LinkRefused,     // a symbolic link another user put in a shared folder: not followed
    KeptAside,       // the old file is gone and the new content could not take its name: it is kept under another
    Failed,          // any other reason
};

struct FileRead {
    FileProblem problem = FileProblem::NoProblem;
    std::uint64_t size = 0;  // the file's size, when it was found (always for TooLarge)
    std::vector<unsigned char> bytes;
};

// The whole content of a regular file of at most maxBytes bytes. Anything else
// (missing, a folder, pipe or device, larger than maxBytes, unreadable) gives
// its problem at once and no bytes: it never blocks on a pipe and never
// allocates more than maxBytes. Any thread.
FileRead ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

// Makes bytes the whole content of the file, in one step: the new content is
// written and flushed beside the file, then put in its place. A symbolic link
// is followed where the system would follow it (LinkRefused where it would
// not) and the file it names replaced; a replaced file keeps its permissions
// (and, where the program may set them, owner and group); a new file gets the
// user's default permissions. A write-protected file is refused. On any failure
// the old file is byte-identical and no temporary is left, except KeptAside:
// the system took the old file away and could not put the new one in its
// place, and keptAt (when given) names the file that holds the new content.
// A temporary cut off by a crash is removed by a save in that folder a day later.
// Any thread.
FileProblem WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes,
                           std::string* keptAt = nullptr);

// The folder that holds the running executable. Any thread.
std::string ProgramDirectory();

// A path as text for messages (ShowMessage): GBK, with each character GBK
// cannot hold kept whole where the system's messages can show it (on Linux, as
// its GB18030 four-byte sequence) and "?" where they cannot (Windows). Any thread.
std::string PathToText(std::string_view path);

// ---- Window ---------------------------------------------------------------

enum class ControlKind { Label, LineEdit, Button, ScriptEdit };

// One control of the main window; x, y are client-area pixels. text is GBK.
struct ControlSpec {
    ControlKind kind;
    std::string_view name;
    std::int32_t x, y, width, height;
    std::string_view text;
};

// The main window: screen position, client size, GBK caption, controls.
struct WindowSpec {
    std::int32_t x, y, width, height;
    std::string_view caption;
    std::span<const ControlSpec> controls;
};

// Creates and shows the window with its controls; false when no window can be
// made (a clear message has then been shown or printed). UI thread.
bool CreateMainWindow(const WindowSpec& window);

// Runs the UI thread's message loop until the main window is closed. UI thread.
void RunMessageLoop();

// Defined by the application: a button of the main window was pressed. The
// index is the button's position in WindowSpec::controls. Called on the UI thread.
void OnButtonPressed(std::int32_t control);

// Defined by the application: the user changed a script box's text by hand,
// which grew by grown characters (0 when it did not grow). Called on the UI
// thread from its message loop, after the change; never for the program's own edits.
void OnEditBoxChanged(std::int32_t control, std::size_t grown);

// The whole text of an edit control, as GBK. Any thread.
std::string EditBoxText(std::int32_t control);
// Replaces the whole text of an edit control. Any thread.
void SetEditBoxText(std::int32_t control, std::string_view text);
// Adds text after the last byte (never at the caret), moves the caret to the
// end and scrolls the box to it. Any thread.
void AppendToEditBox(std::int32_t control, std::string_view text);
// How many characters the control holds, as its toolkit counts them; cheap,
// the text is not copied. Any thread.
std::size_t EditBoxLength(std::int32_t control);

// How a script box lays out its text: long lines wrapped or scrolled sideways;
// and whether the user may change it (the program's own edits always go in).
struct EditBoxStyle {
    bool wrap = true;
    bool readOnly = false;
    bool operator==(const EditBoxStyle&) const = default;
};
// Gives a script box the style; its text stays. Any thread.
void SetEditBoxStyle(std::int32_t control, EditBoxStyle style);

// The longest line and the longest text, in bytes of GBK, that this backend's
// script box keeps up with when it shows them whole, unwrapped; 0 for no limit.
struct EditBoxCapacity {
    std::size_t line = 0;
    std::size_t text = 0;
};
EditBoxCapacity ScriptBoxCapacity();

// Runs work(data) serialised with the UI thread's handling of the window and
// with every other such call, and returns when it is done; calls into the
// window from work are part of it. Nothing runs once the window is gone.
// Any thread; an exception of work's reaches the caller.
void RunSerialised(void (*work)(void*), void* data);

// Shows a short GBK message to the user and returns when it is dismissed. UI thread.
void ShowMessage(std::string_view text);

// Shows a short GBK message to the user without waiting for it: returns at
// once, and the UI thread's loop shows the message while everything goes on.
// Any thread.
void ShowNotice(std::string_view text);

// Shows that the program is busy (a wait cursor over its windows) until called
// with false, for work that holds the UI thread for a while. UI thread.
void ShowBusy(bool busy);

// ---- File dialog ----------------------------------------------------------

enum class DialogMode { Open, Save };

// Sets up the one file dialog: filter description (GBK), pattern such as "*.txt",
// default extension without the dot, initial folder (UTF-8). The dialog starts
// in that folder only where the system has no better one for the user's files
// and the folder takes files (Windows); on Linux, where a program's folder is a
// system folder, it starts in the user's documents folder. No dialog changes
// the program's working folder. UI thread.
void SetupFileDialog(std::string_view filterDescription, std::string_view pattern,
                     std::string_view defaultExtension, const std::string& initialDirectory);

// Shows the dialog in the given mode, offering the name last confirmed; the
// confirmed full path (UTF-8), or nothing when cancelled. UI thread.
// Saving: the default extension is added to a name whose last path component
// has no dot, and only then is the user asked whether to replace an existing
// file, about that final name; where the question is the program's own (Linux)
// a name that is a symbolic link, even one that leads nowhere, is asked about
// by the file it leads to. Opening adds nothing: the dialog insists on an
// existing file and returns the name as confirmed.
std::optional<std::string> ShowFileDialog(DialogMode mode);

}  // namespace tavrel

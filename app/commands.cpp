#include "app/commands.h"

#include <new>
#include <string>

#include "app/player.h"
#include "app/script_box.h"
#include "app/window_layout.h"
#include "platform/platform.h"
#include "services/hotkey_monitor.h"
#include "text/messages.h"
#include "text/script.h"

namespace tavrel {

namespace {

void RecordClick(LineKind kind) {
    const ScreenPoint p = CursorPosition();
    AppendScript(FormatClickLine(kind, p.x, p.y));
}

// Whole mebibytes, rounded up so that a file just over the limit never reads as the limit.
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Why a file command failed, in the user's words; keptAt names where a save kept the new content.
std::string Reason(FileProblem problem, std::uint64_t size, bool saving, const std::string& keptAt) {
    switch (problem) {
        case FileProblem::NoProblem: return {};
        case FileProblem::Missing: return std::string(saving ? MsgFolderMissing : MsgFileMissing);
        case FileProblem::NotRegular: return std::string(MsgNotRegular);
        case FileProblem::TooLarge: return FillText(MsgTooLarge, {Megabytes(size), Megabytes(ScriptSizeLimit)});
        case FileProblem::ReadOnly: return std::string(MsgReadOnly);
        case FileProblem::FolderReadOnly: return std::string(MsgFolderReadOnly);
        case FileProblem::NoAccess: return std::string(MsgNoAccess);
        case FileProblem::NoSpace: return std::string(MsgNoSpace);
        case FileProblem::InUse: return std::string(MsgInUse);
        case FileProblem::NameTooLong: return std::string(MsgNameTooLong);
        case FileProblem::NoMemory: return std::string(MsgNoMemory);
        case FileProblem::LinkRefused: return std::string(MsgLinkRefused);
        case FileProblem::KeptAside: return FillText(MsgKeptAside, {PathToText(keptAt)});
        case FileProblem::Failed: break;
    }
    return std::string(saving ? MsgWriteFailed : MsgReadFailed);
}

// "无法保存脚本：<file>", the reason on the next line.
void ShowFileFailure(std::string_view text, const std::string& file, FileProblem problem,
                     std::uint64_t size, bool saving, const std::string& keptAt = {}) {
    ShowMessage(std::string(text) + PathToText(file) + "\r\n" + Reason(problem, size, saving, keptAt));
}

// Reads the file into the script box; on any problem the box is left as it was.
// kept is how many of the file's size bytes the box took: fewer when a zero byte ended the text.
FileProblem LoadInto(const std::string& file, std::uint64_t& size, std::uint64_t& kept) {
    try {
        FileRead read = ReadWholeFile(file, ScriptSizeLimit);
        size = read.size;
        if (read.problem != FileProblem::NoProblem) return read.problem;
        const ByteText text = BytesToText(read.bytes);
        kept = text.size();
        read.bytes = {};  // freed before the box makes its own copies
        SetScript(text);
        return FileProblem::NoProblem;
    } catch (const std::bad_alloc&) {
        return FileProblem::NoMemory;
    }
}

}  // namespace

std::uint32_t RecordLeftClick(std::int32_t) {
    RecordClick(LineKind::LeftClick);
    return 0;
}

std::uint32_t RecordRightClick(std::int32_t) {
    RecordClick(LineKind::RightClick);
    return 0;
}

void AddDelay() { AppendScript(FormatDelayLine(EditBoxText(DelayBox))); }

void SaveScript() {
    const auto file = ShowFileDialog(DialogMode::Save);
    if (!file) return;
    FileProblem problem = FileProblem::NoMemory;
    std::string keptAt;
    try {
        problem = WriteWholeFile(*file, TextToBytes(ScriptText()), &keptAt);
    } catch (const std::bad_alloc&) {
    }
    if (problem != FileProblem::NoProblem) ShowFileFailure(MsgSaveFailed, *file, problem, 0, true, keptAt);
}

void LoadScript() {
    const auto file = ShowFileDialog(DialogMode::Open);
    if (!file) return;
    ShowBusy(true);
    std::uint64_t size = 0, kept = 0;
    const FileProblem problem = LoadInto(*file, size, kept);
    ShowBusy(false);
    if (problem != FileProblem::NoProblem) {
        ShowFileFailure(MsgLoadFailed, *file, problem, size, false);
    } else if (kept < size) {
        // Saved back unaware, the file would lose everything from its zero byte on.
        ShowMessage(std::string(MsgLoadCut) + PathToText(*file) + "\r\n" +
                    FillText(MsgZeroByte, {std::to_string(kept), std::to_string(size)}));
    }
}

void OnButtonPressed(std::int32_t control) {
    switch (control) {
        case AddDelayButton: AddDelay(); break;
        case SaveScriptButton: SaveScript(); break;
        case LoadScriptButton: LoadScript(); break;
        default: break;
    }
}

bool StartTavrel() {
    ClearHotkeys();
    RunningFlag.store(0);
    if (!CreateMainWindow(MainWindow())) return false;
    ForgetScriptBox();
    SetupFileDialog(ScriptFilterDescription, ScriptFilterPattern, ScriptDefaultExtension, ProgramDirectory());
    WatchHotkey(RecordLeftClick, KeyF7);
    WatchHotkey(RecordRightClick, KeyF8);
    WatchHotkey(StartPlayback, KeyF9);
    WatchHotkey(StopPlayback, KeyF10);
    return true;
}

int RunTavrel() {
    if (!StartTavrel()) return 1;
    RunMessageLoop();
    return 0;
}

}  // namespace tavrel

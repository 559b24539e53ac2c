#include "app/commands.h"

#include <new>
#include <string>

#include "app/player.h"
#include "app/window_layout.h"
#include "platform/platform.h"
#include "services/hotkey_monitor.h"
#include "text/script.h"

namespace tavrel {

namespace {

constexpr std::string_view SaveFailedText = "\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xBD\xC5\xB1\xBE\xA3\xBA";  // 无法保存脚本：
constexpr std::string_view LoadFailedText = "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xBD\xC5\xB1\xBE\xA3\xBA";  // 无法读入脚本：

void RecordClick(LineKind kind) {
    const ScreenPoint p = CursorPosition();
    AppendToEditBox(ScriptBox, FormatClickLine(kind, p.x, p.y));
}

// Whole mebibytes, rounded up so that a file just over the limit never reads as the limit.
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Why a file command failed, in the user's words.
std::string Reason(FileProblem problem, std::uint64_t size, bool saving) {
    switch (problem) {
        case FileProblem::NoProblem: return {};
        case FileProblem::Missing:
            return saving ? "\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xB4\xE6\xD4\xDA"   // 文件夹不存在
                          : "\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA";          // 文件不存在
        case FileProblem::NotRegular: return "\xB2\xBB\xCA\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE";  // 不是普通文件
        case FileProblem::TooLarge:
            // 文件太大（N MB，上限 M MB）
            return std::string("\xCE\xC4\xBC\xFE\xCC\xAB\xB4\xF3\xA3\xA8") + Megabytes(size) +
                   "\xA3\xAC\xC9\xCF\xCF\xDE " + Megabytes(ScriptSizeLimit) + "\xA3\xA9";
        case FileProblem::ReadOnly: return "\xCE\xC4\xBC\xFE\xCA\xC7\xD6\xBB\xB6\xC1\xB5\xC4";        // 文件是只读的
        case FileProblem::FolderReadOnly: return "\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xBF\xC9\xD0\xB4";  // 文件夹不可写
        case FileProblem::NoAccess: return "\xC3\xBB\xD3\xD0\xC8\xA8\xCF\xDE";                            // 没有权限
        case FileProblem::NoSpace: return "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3";         // 磁盘空间不足
        case FileProblem::InUse:
            return "\xCE\xC4\xBC\xFE\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xCA\xB9\xD3\xC3";  // 文件正被其他程序使用
        case FileProblem::NameTooLong: return "\xCE\xC4\xBC\xFE\xC3\xFB\xCC\xAB\xB3\xA4";              // 文件名太长
        case FileProblem::NoMemory: return "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";                            // 内存不足
        case FileProblem::Failed: break;
    }
    return saving ? "\xD0\xB4\xC8\xEB\xB3\xF6\xB4\xED"   // 写入出错
                  : "\xB6\xC1\xC8\xA1\xB3\xF6\xB4\xED";  // 读取出错
}

// "无法保存脚本：<file>", the reason on the next line.
void ShowFileFailure(std::string_view text, const std::string& file, FileProblem problem,
                     std::uint64_t size, bool saving) {
    ShowMessage(std::string(text) + PathToText(file) + "\r\n" + Reason(problem, size, saving));
}

// Reads the file into the script box; on any problem the box is left as it was.
FileProblem LoadInto(const std::string& file, std::uint64_t& size) {
    try {
        FileRead read = ReadWholeFile(file, ScriptSizeLimit);
        size = read.size;
        if (read.problem != FileProblem::NoProblem) return read.problem;
        const ByteText text = BytesToText(read.bytes);
        read.bytes = {};  // freed before the box makes its own copies
        SetEditBoxText(ScriptBox, text);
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

void AddDelay() { AppendToEditBox(ScriptBox, FormatDelayLine(EditBoxText(DelayBox))); }

void SaveScript() {
    const auto file = ShowFileDialog(DialogMode::Save);
    if (!file) return;
    FileProblem problem = FileProblem::NoMemory;
    try {
        problem = WriteWholeFile(*file, TextToBytes(EditBoxText(ScriptBox)));
    } catch (const std::bad_alloc&) {
    }
    if (problem != FileProblem::NoProblem) ShowFileFailure(SaveFailedText, *file, problem, 0, true);
}

void LoadScript() {
    const auto file = ShowFileDialog(DialogMode::Open);
    if (!file) return;
    ShowBusy(true);
    std::uint64_t size = 0;
    const FileProblem problem = LoadInto(*file, size);
    ShowBusy(false);
    if (problem != FileProblem::NoProblem) ShowFileFailure(LoadFailedText, *file, problem, size, false);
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

// Win32 backend, the file dialog: the common open and save dialogs.
// Differs from X11: the system's dialog asks before replacing and adds the
// extension itself; names longer than it handles are refused by a hook.
#ifndef _WIN32
#error "win32_dialog.cpp belongs to the Windows build"
#endif

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

constexpr std::size_t FileNameCapacity = 32768;

struct DialogState {
    std::wstring filter;  // description, pattern, each ended by a zero, then one more zero
    std::wstring defaultExtension;
    std::wstring initialDirectory;
    std::vector<wchar_t> fileName = std::vector<wchar_t>(FileNameCapacity, L'\0');
    WNDPROC dialogProc = nullptr;  // the dialog's own procedure, under FileDialogProc
};
DialogState gDialog;

// Whether a file can be made in the folder: a probe that is gone when closed.
bool FolderTakesFiles(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\.tavrel-write-probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Names beyond this length crash the common dialog under Wine (and break
// older Windows programs): the dialog refuses them with a message instead.
constexpr std::size_t LongestPath = MAX_PATH - 1;
constexpr int FileNameBox = 0x47C;  // cmb13, the name box of the dialog

// Whether the name in the dialog, with its folder and the extension still to
// be added, is longer than LongestPath.
bool NameTooLong(HWND dialog) {
    const int nameLength = GetWindowTextLengthW(GetDlgItem(dialog, FileNameBox));
    std::wstring name(static_cast<std::size_t>(nameLength) + 1, L'\0');
    name.resize(static_cast<std::size_t>(GetDlgItemTextW(dialog, FileNameBox, name.data(), nameLength + 1)));
    const bool absolute = name.starts_with(L"\\\\") || (name.size() > 1 && name[1] == L':');
    const LRESULT folder = absolute ? 0 : SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
    const std::size_t extension = name.find(L'.') == std::wstring::npos ? gDialog.defaultExtension.size() + 1 : 0;
    return (folder > 0 ? static_cast<std::size_t>(folder) : 0) + name.size() + extension > LongestPath;
}

LRESULT CALLBACK FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && NameTooLong(dialog)) {
        MessageBoxW(dialog, WideFromGbk(MsgPathTooLong).c_str(), MainCaption(), MB_OK | MB_ICONWARNING);
        return 0;
    }
    return CallWindowProcW(gDialog.dialogProc, dialog, message, wParam, lParam);
}

// Once the dialog stands, its OK passes through FileDialogProc first.
UINT_PTR CALLBACK FileDialogHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
        HWND dialog = GetParent(hook);
        gDialog.dialogProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FileDialogProc)));
    }
    return 0;
}

}  // namespace

void SetupFileDialog(std::string_view filterDescription, std::string_view pattern,
                     std::string_view defaultExtension, const std::string& initialDirectory) {
    gDialog.filter = WideFromGbk(filterDescription);
    gDialog.filter.push_back(L'\0');
    gDialog.filter += WideFromGbk(pattern);
    gDialog.filter.push_back(L'\0');
    gDialog.filter.push_back(L'\0');
    gDialog.defaultExtension = WideFromGbk(defaultExtension);
    gDialog.initialDirectory = WideFromUtf8(initialDirectory);
    // An installed program's folder (Program Files) takes no files: start in Documents instead.
    if (!FolderTakesFiles(gDialog.initialDirectory)) {
        wchar_t documents[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
            gDialog.initialDirectory = documents;
        }
    }
}

std::optional<std::string> ShowFileDialog(DialogMode mode) {
    // The dialog writes into the buffer even when it fails: keep the last confirmed name.
    const std::vector<wchar_t> kept = gDialog.fileName;
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = MainWindowHandle();
    dialog.lpstrFilter = gDialog.filter.empty() ? nullptr : gDialog.filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = gDialog.fileName.data();
    dialog.nMaxFile = static_cast<DWORD>(gDialog.fileName.size());
    dialog.lpstrInitialDir = gDialog.initialDirectory.empty() ? nullptr : gDialog.initialDirectory.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK;
    dialog.lpfnHook = FileDialogHook;
    BOOL confirmed = FALSE;
    if (mode == DialogMode::Save) {
        // The dialog adds the extension to a name without one, then asks about replacing that name.
        dialog.lpstrDefExt = gDialog.defaultExtension.empty() ? nullptr : gDialog.defaultExtension.c_str();
        dialog.Flags |= OFN_OVERWRITEPROMPT;
        confirmed = GetSaveFileNameW(&dialog);
    } else {
        // No default extension: a name without one opens that very file, which must exist.
        dialog.Flags |= OFN_FILEMUSTEXIST;
        confirmed = GetOpenFileNameW(&dialog);
    }
    if (!confirmed) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
            ShowMessage(MsgPathTooLong);
        }
        gDialog.fileName = kept;
        return std::nullopt;
    }
    return Utf8FromWide(gDialog.fileName.data());
}

}  // namespace tavrel

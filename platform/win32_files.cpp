// Win32 backend, files: whole-file reads and writes that never lose a file,
// the program's folder and path text.
// Differs from X11: no unnamed files, so a save always writes a named temporary,
// and ReplaceFileW keeps the replaced file's security, attributes and streams.
#ifndef _WIN32
#error "win32_files.cpp belongs to the Windows build"
#endif

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/platform.h"
#include "platform/win32_internal.h"

namespace tavrel {

namespace {

struct FilesState {
    std::atomic<long> tempCounter{0};  // keeps temporaries of concurrent saves apart
};
FilesState gFiles;

// Decimal digits; std::to_wstring would pull in the C library's whole printf.
std::wstring Digits(unsigned long value) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

// ---- Files ----------------------------------------------------------------

namespace {

// Temporaries are ".tavrel-<pid>-<serial>.tmp": short whatever the file's name,
// and recognisable, so that one left by a crashed process can be removed later.
constexpr std::wstring_view TempPrefix = L".tavrel-";

FileProblem ProblemFromError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH: return FileProblem::Missing;
        case ERROR_ACCESS_DENIED: return FileProblem::NoAccess;
        case ERROR_WRITE_PROTECT: return FileProblem::ReadOnly;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return FileProblem::NoSpace;
        case ERROR_FILENAME_EXCED_RANGE: return FileProblem::NameTooLong;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return FileProblem::NoMemory;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_UNABLE_TO_REMOVE_REPLACED: return FileProblem::InUse;
        default: return FileProblem::Failed;
    }
}

// A path the wide API takes at any length: beyond MAX_PATH the absolute \\?\ form,
// for systems where the manifest's long-path setting is not switched on.
std::wstring LongPath(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.size() < MAX_PATH - 14 || wide.starts_with(L"\\\\?\\")) return wide;
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return wide;
    full.resize(got);
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    return full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

// The path of the file that path names once every link on the way is followed
// (\\?\ form); path itself when that cannot be told.
std::wstring FinalPath(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    }
    CloseHandle(file);
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    return final;
}

// Reads an open file to its end; the size found first is only a guess, and the
// bytes never exceed maxBytes.
void ReadToEnd(HANDLE file, std::uint64_t maxBytes, FileRead& result) {
    try {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(result.size));
        std::size_t done = 0;
        for (;;) {
            DWORD got = 0;
            if (done < bytes.size()) {
                const std::size_t left = bytes.size() - done;
                const DWORD step = left > 0x1000000 ? 0x1000000 : static_cast<DWORD>(left);
                if (!ReadFile(file, bytes.data() + done, step, &got, nullptr)) {
                    result.problem = ProblemFromError(GetLastError());
                    return;
                }
                if (got == 0) break;
                done += got;
                continue;
            }
            // As large as the size said: a small read finds the end without growing the buffer.
            unsigned char probe[4096];
            if (!ReadFile(file, probe, sizeof probe, &got, nullptr)) {
                result.problem = ProblemFromError(GetLastError());
                return;
            }
            if (got == 0) break;
            if (done + got > maxBytes) {
                result.problem = FileProblem::TooLarge;
                result.size = done + got;
                return;
            }
            const std::uint64_t grown = done * 2 > 65536 ? done * 2 : 65536;
            bytes.resize(static_cast<std::size_t>(grown < maxBytes ? grown : maxBytes));
            std::copy(probe, probe + got, bytes.data() + done);
            done += got;
        }
        bytes.resize(done);
        result.size = done;
        result.bytes = std::move(bytes);
    } catch (const std::bad_alloc&) {
        result.problem = FileProblem::NoMemory;
    }
}

bool WriteAll(HANDLE file, std::span<const unsigned char> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t left = bytes.size() - done;
        const DWORD step = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, step, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

// Removes temporaries that a save cut off by a crash left in folder: those
// whose process is gone. Another process's save in progress is left alone.
void RemoveStaleTemporaries(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\" + std::wstring(TempPrefix) + L"*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring_view name = found.cFileName;
        const std::wstring_view rest = name.substr(TempPrefix.size());
        DWORD pid = 0;
        std::size_t digits = 0;
        while (digits < rest.size() && digits < 10 && rest[digits] >= L'0' && rest[digits] <= L'9') {
            pid = pid * 10 + static_cast<DWORD>(rest[digits] - L'0');
            ++digits;
        }
        if (digits == 0 || digits >= rest.size() || rest[digits] != L'-' || pid == GetCurrentProcessId()) continue;
        bool alive = false;
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
            DWORD code = 0;
            alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
            CloseHandle(process);
        } else {
            alive = GetLastError() != ERROR_INVALID_PARAMETER;  // denied: someone else's live process
        }
        if (!alive) DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Puts temp in place of target, retrying for about a second while another
// program (a virus scanner, an indexer) holds the target open.
bool PutInPlace(const std::wstring& temp, const std::wstring& target, bool exists) {
    for (int attempt = 0;; ++attempt) {
        // Asked first whether the target may be deleted now: a ReplaceFileW that fails on a
        // held file may leave a stray temporary of its own (Wine's does).
        if (exists) {
            HANDLE probe = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD error = GetLastError();
            if (probe != INVALID_HANDLE_VALUE) {
                CloseHandle(probe);
            } else if (ProblemFromError(error) == FileProblem::InUse) {
                if (attempt >= 10) {
                    SetLastError(error);
                    return false;
                }
                Sleep(100);
                continue;
            }
        }
        // ReplaceFileW keeps the target's security, attributes and streams; a new name just moves.
        const bool done = exists ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                                nullptr, nullptr) != FALSE
                                 : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
        if (done) return true;
        const DWORD error = GetLastError();
        if (!exists && error == ERROR_ALREADY_EXISTS) {
            exists = true;  // made meanwhile: replace it like any other
            continue;
        }
        if (attempt >= 10 || ProblemFromError(error) != FileProblem::InUse) {
            SetLastError(error);
            return false;
        }
        Sleep(100);
    }
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    FileRead result;
    const std::wstring name = LongPath(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file: say what it is rather than "access denied".
        const DWORD attributes = GetFileAttributesW(name.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        result.problem = folder ? FileProblem::NotRegular : ProblemFromError(error);
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    // Pipes, consoles and devices are no script files, and reading them could wait for ever.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.problem = FileProblem::NotRegular;
    } else if (!GetFileSizeEx(file, &size)) {
        result.problem = ProblemFromError(GetLastError());
    } else {
        result.size = static_cast<std::uint64_t>(size.QuadPart);
        if (result.size > maxBytes) {
            result.problem = FileProblem::TooLarge;
        } else {
            ReadToEnd(file, maxBytes, result);
        }
    }
    CloseHandle(file);
    return result;
}

FileProblem WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes) {
    std::wstring target = LongPath(path);
    std::size_t slash = target.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == target.size()) {
        return path.empty() ? FileProblem::Missing : FileProblem::NotRegular;
    }
    DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return ProblemFromError(GetLastError());
    if (exists) {
        // A symbolic link is followed: the file it names is replaced and the link stays a link.
        target = FinalPath(target);
        slash = target.find_last_of(L"\\/");
        attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || slash == std::wstring::npos) return ProblemFromError(GetLastError());
    }
    const std::wstring folder = target.substr(0, slash);
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileProblem::NotRegular;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileProblem::ReadOnly;
    RemoveStaleTemporaries(folder);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const auto serial = static_cast<unsigned long>(++gFiles.tempCounter);
        temp = folder + L"\\" + std::wstring(TempPrefix) + Digits(GetCurrentProcessId()) + L"-" + Digits(serial) + L".tmp";
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? FileProblem::FolderReadOnly
                                                                             : ProblemFromError(error);
    }
    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    DWORD error = ok ? 0 : GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !PutInPlace(temp, target, exists)) {
        ok = false;
        error = GetLastError();
    }
    if (ok) return FileProblem::NoProblem;
    DeleteFileW(temp.c_str());
    return ProblemFromError(error);
}

std::string ProgramDirectory() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (got == 0) return {};
        if (got < name.size()) {
            name.resize(got);
            break;
        }
        name.resize(name.size() * 2);
    }
    // The folder keeps its separator only when it is a drive's root, as C:\ is.
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    name.resize(slash == 2 && name[1] == L':' ? slash + 1 : slash);
    return Utf8FromWide(name);
}

std::string PathToText(std::string_view path) { return GbkFromWide(WideFromUtf8(path)); }

}  // namespace tavrel

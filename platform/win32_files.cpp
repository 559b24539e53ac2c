// Win32 backend, files: opening and reading for the portable whole-file read,
// saves that never lose a file, the program's folder and path text.
// Differs from X11: no unnamed files, so a save always writes a named temporary,
// and ReplaceFileW keeps the replaced file's security, attributes and streams;
// when it fails half-way, the new content is put in place or kept and named.
#ifndef _WIN32
#error "win32_files.cpp belongs to the Windows build"
#endif

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "platform/file_rules.h"
#include "platform/platform.h"
#include "platform/primitives.h"
#include "platform/win32_internal.h"

namespace tavrel {

namespace {

struct FilesState {
    ReplaceFileRoutine replaceFile = ReplaceFileW;  // the system's, or a test's stand-in
};
FilesState gFiles;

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

// A path without its \\?\ prefix, as the user knows it.
std::wstring PlainPath(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

// Whether this process's user owns the file: its owner is the user, or the
// owner the system gives the user's new files (an elevated administrator's
// belong to the Administrators group).
bool OwnedByCaller(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool owned = false;
    HANDLE token = nullptr;
    if (owner != nullptr && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<unsigned char> buffer(size);
            if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
            // TOKEN_USER and TOKEN_OWNER both start with the SID's pointer.
            PSID mine = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                          : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
            owned = owned || EqualSid(owner, mine);
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return owned;
}

// Removes the temporaries a save cut off by a crash left in folder: only those
// IsOwnLeftover allows, so nothing of another user, of a save still running
// elsewhere or of any other program is ever touched.
void SweepLeftovers(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\.tavrel-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
    };
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (!IsTemporaryName(name)) continue;
        const std::wstring path = folder + L"\\" + found.cFileName;
        LeftoverFacts facts;
        facts.plainFile = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                     FILE_ATTRIBUTE_DEVICE)) == 0;
        facts.ageSeconds = (ticks(now) - ticks(found.ftLastWriteTime)) / 10000000;
        facts.ownedByCaller = OwnedByCaller(path);
        if (IsOwnLeftover(name, facts)) DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// How PutInPlace ended.
enum class Placed { Done, Failed, KeptAside };

// Puts temp in place of target, retrying for about a second while another
// program (a virus scanner, an indexer) holds the target open. Failed leaves
// the target as it was and the reason in GetLastError.
Placed PutInPlace(const std::wstring& temp, const std::wstring& target, bool exists) {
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
                    return Placed::Failed;
                }
                Sleep(100);
                continue;
            }
        }
        // ReplaceFileW keeps the target's security, attributes and streams; a new name just moves.
        const bool done = exists ? gFiles.replaceFile(target.c_str(), temp.c_str(), nullptr,
                                                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                                      nullptr, nullptr) != FALSE
                                 : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
        if (done) return Placed::Done;
        const DWORD error = GetLastError();
        if (exists && (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
            // The old file no longer has the name and the new content is still under temp's:
            // moved into the free name, or else kept where it is.
            const bool moved =
                MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
            return moved ? Placed::Done : Placed::KeptAside;
        }
        if (!exists && error == ERROR_ALREADY_EXISTS) {
            exists = true;  // made meanwhile: replace it like any other
            continue;
        }
        if (attempt >= 10 || ProblemFromError(error) != FileProblem::InUse) {
            SetLastError(error);
            return Placed::Failed;
        }
        Sleep(100);
    }
}

}  // namespace

OpenedFile OpenFileToRead(const std::string& path) {
    OpenedFile opened;
    const std::wstring name = LongPath(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file: say what it is rather than "access denied".
        const DWORD attributes = GetFileAttributesW(name.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        opened.problem = folder ? FileProblem::NotRegular : ProblemFromError(error);
        return opened;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    // Pipes, consoles and devices are no script files, and reading them could wait for ever.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.problem = FileProblem::NotRegular;
    } else if (!GetFileSizeEx(file, &size)) {
        opened.problem = ProblemFromError(GetLastError());
    }
    if (opened.problem != FileProblem::NoProblem) {
        CloseHandle(file);
        return opened;
    }
    opened.handle = reinterpret_cast<FileHandle>(file);
    opened.size = static_cast<std::uint64_t>(size.QuadPart);
    return opened;
}

FileProblem ReadFromFile(FileHandle file, std::span<unsigned char> into, std::size_t& count) {
    const DWORD step = into.size() > 0x1000000 ? 0x1000000 : static_cast<DWORD>(into.size());
    DWORD got = 0;
    const bool read = ReadFile(reinterpret_cast<HANDLE>(file), into.data(), step, &got, nullptr) != FALSE;
    count = read ? got : 0;
    return read ? FileProblem::NoProblem : ProblemFromError(GetLastError());
}

void CloseReadFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

void UseReplaceFile(ReplaceFileRoutine routine) { gFiles.replaceFile = routine != nullptr ? routine : ReplaceFileW; }

FileProblem WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes, std::string* keptAt) {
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
    SweepLeftovers(folder);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = folder + L"\\" + WideFromUtf8(TemporaryName());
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
    const Placed placed = ok ? PutInPlace(temp, target, exists) : Placed::Failed;
    if (placed == Placed::Done) return FileProblem::NoProblem;
    if (placed == Placed::KeptAside) {
        if (keptAt != nullptr) *keptAt = Utf8FromWide(PlainPath(temp));
        return FileProblem::KeptAside;
    }
    if (ok) error = GetLastError();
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

// Linux X11 backend, files: whole-file reads and writes that never lose a file,
// the program's folder and path text.
// Differs from Win32: the new content is an unnamed file (O_TMPFILE) until it
// is complete, and a replaced file's mode (as root, its owner) is copied over.
#ifdef _WIN32
#error "x11_files.cpp belongs to the X11 build only"
#endif

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "platform/x11_internal.h"

namespace tavrel {

namespace {

// Temporaries are ".tavrel-<pid>-<serial>": short whatever the file's name, and
// recognisable, so that one left by a crashed process can be removed later.
constexpr std::string_view TempPrefix = ".tavrel-";
std::atomic<unsigned> gTempSerial{0};

FileProblem ProblemFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return FileProblem::Missing;
        case EACCES:
        case EPERM: return FileProblem::NoAccess;
        case EROFS: return FileProblem::ReadOnly;
        case ENOSPC:
        case EDQUOT: return FileProblem::NoSpace;
        case ENAMETOOLONG: return FileProblem::NameTooLong;
        case ENOMEM: return FileProblem::NoMemory;
        case EISDIR:
        case ENXIO:
        case ENODEV: return FileProblem::NotRegular;
        default: return FileProblem::Failed;
    }
}

// Reads an open regular file to its end. The size from fstat is only the first
// guess (files in /proc say 0, a file may grow while it is read); the bytes
// never exceed maxBytes.
void ReadToEnd(int fd, std::uint64_t maxBytes, FileRead& result) {
    try {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(result.size));
        std::size_t done = 0;
        for (;;) {
            if (done < bytes.size()) {
                const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    result.problem = ProblemFromErrno(errno);
                    return;
                }
                if (n == 0) break;
                done += static_cast<std::size_t>(n);
                continue;
            }
            // As large as fstat said: a small read finds the end without growing the buffer.
            unsigned char probe[4096];
            const ssize_t n = read(fd, probe, sizeof probe);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.problem = ProblemFromErrno(errno);
                return;
            }
            if (n == 0) break;
            if (done + static_cast<std::uint64_t>(n) > maxBytes) {
                result.problem = FileProblem::TooLarge;
                result.size = done + static_cast<std::uint64_t>(n);
                return;
            }
            const std::uint64_t grown = std::max<std::uint64_t>(65536, 2 * static_cast<std::uint64_t>(done));
            bytes.resize(static_cast<std::size_t>(std::min(grown, maxBytes)));
            std::copy(probe, probe + n, bytes.data() + done);
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        result.size = done;
        result.bytes = std::move(bytes);
    } catch (const std::bad_alloc&) {
        result.problem = FileProblem::NoMemory;
    }
}

// Follows a chain of symbolic links to the file it names; the last link may
// dangle, naming a file still to be made. False for a loop.
bool FollowLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    errno = ELOOP;
    return false;
}

std::string TempName() {
    return std::string(TempPrefix) + std::to_string(getpid()) + "-" + std::to_string(++gTempSerial);
}

// Removes temporaries that a save cut off by a crash left in the folder: those
// whose process is gone. Another process's save in progress is left alone.
void RemoveStaleTemporaries(int dir) {
    const int copy = dup(dir);
    if (copy < 0) return;
    DIR* listing = fdopendir(copy);
    if (listing == nullptr) {
        close(copy);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(TempPrefix)) continue;
        const std::string_view rest = name.substr(TempPrefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
        pid_t pid = 0;
        bool digits = true;
        for (const char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        if (!digits || pid == getpid()) continue;
        if (kill(pid, 0) != 0 && errno == ESRCH) unlinkat(dir, entry->d_name, 0);
    }
    closedir(listing);
}

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives an unnamed file (O_TMPFILE) the name temp in dir.
bool LinkUnnamed(int fd, int dir, const std::string& temp) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc mounted, only a process allowed to read any file may link by descriptor.
    return errno != EEXIST && linkat(fd, "", dir, temp.c_str(), AT_EMPTY_PATH) == 0;
}

// Writes bytes to a new file in dir and puts it in place of name. old is the
// file being replaced, or null for a new one. An unnamed file is tried first
// unless named is set.
FileProblem WriteIn(int dir, const std::string& name, const struct stat* old, std::span<const unsigned char> bytes,
                    bool named = false) {
    // Mode 0666 lets the user's umask (or the folder's default ACL) decide a new file's permissions.
    int fd = named ? -1 : openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (named) errno = EOPNOTSUPP;
    const bool unnamed = fd >= 0;
    std::string temp;
    if (!unnamed && errno != EACCES && errno != EPERM && errno != EROFS) {
        // This file system has no unnamed files: a named temporary.
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = TempName();
            fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int error = errno;
        return error == EACCES || error == EPERM || error == EROFS ? FileProblem::FolderReadOnly
                                                                   : ProblemFromErrno(error);
    }
    bool ok = WriteAll(fd, bytes);
    if (ok && old != nullptr) {
        // Owner and group first: changing them clears set-id bits that chmod then restores.
        if (fchown(fd, old->st_uid, old->st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        ok = fchmod(fd, old->st_mode & 07777) == 0;
    }
    ok = ok && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (ok && unnamed) {
        // A new file is linked under its own name directly; an existing one through a temporary name.
        if (old == nullptr && LinkUnnamed(fd, dir, name)) {
            close(fd);
            return FileProblem::NoProblem;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = TempName();
            if (LinkUnnamed(fd, dir, temp)) break;
            error = errno;
            temp.clear();
            if (error != EEXIST) break;
        }
        if (temp.empty()) {
            // Linking by descriptor needs /proc or privilege: the content is written again under a name.
            close(fd);
            return WriteIn(dir, name, old, bytes, true);
        }
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
        return ProblemFromErrno(error);
    }
    return FileProblem::NoProblem;
}

}  // namespace

// ---- Files ----------------------------------------------------------------

FileRead ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    FileRead result;
    // O_NONBLOCK: opening a pipe with no writer would wait for one; fstat then turns it away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.problem = ProblemFromErrno(errno);
        return result;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        result.problem = FileProblem::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        result.problem = FileProblem::NotRegular;
    } else {
        result.size = static_cast<std::uint64_t>(st.st_size);
        if (result.size > maxBytes) {
            result.problem = FileProblem::TooLarge;
        } else {
            ReadToEnd(fd, maxBytes, result);
        }
    }
    close(fd);
    return result;
}

FileProblem WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes) {
    std::string target = path;
    if (target.empty()) return FileProblem::Missing;
    if (!FollowLinks(target)) return ProblemFromErrno(errno);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return ProblemFromErrno(errno);
    if (exists) {
        if (!S_ISREG(old.st_mode)) return FileProblem::NotRegular;
        // Write-protected even for root, who could replace it: the user asked for protection.
        if ((old.st_mode & 0222) == 0) return FileProblem::ReadOnly;
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return errno == EACCES || errno == EPERM || errno == EROFS ? FileProblem::ReadOnly : ProblemFromErrno(errno);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return FileProblem::NotRegular;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return ProblemFromErrno(errno);
    RemoveStaleTemporaries(dir);
    const FileProblem problem = WriteIn(dir, name, exists ? &old : nullptr, bytes);
    if (problem == FileProblem::NoProblem) fsync(dir);
    close(dir);
    return problem;
}

std::string ProgramDirectory() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        char* here = getcwd(nullptr, 0);
        std::string folder = here != nullptr ? here : ".";
        std::free(here);
        return folder;
    }
    const std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string PathToText(std::string_view path) { return Utf8ToGbk(path); }

}  // namespace tavrel

// Linux X11 backend, files: opening and reading for the portable whole-file
// read, saves that never lose a file, the program's folder and path text.
// Differs from Win32: links are followed here, by the kernel's own rule; the
// new content is an unnamed file (O_TMPFILE) until it is complete; and a
// replaced file's mode (as root, its owner) is copied from a descriptor of
// that very file.
#ifdef _WIN32
#error "x11_files.cpp belongs to the X11 build only"
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/file_rules.h"
#include "platform/platform.h"
#include "platform/primitives.h"
#include "platform/x11_internal.h"

namespace tavrel {

namespace {

struct FilesState {
    std::atomic<bool> namedTemporaries{false};  // as on file systems without unnamed files
};
FilesState gFiles;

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

// The folder part of a path ("." for a bare name) and its last component.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for following links (fs.protected_symlinks), kept here
// whatever that setting says: in a sticky folder anyone may write to, only
// the caller's own links and those of the folder's owner are followed.
bool MayFollowLink(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Where a save lands: the folder, opened once, and the name in it, once every
// link at the end of the path has been followed where the kernel would
// follow it. What has that name now is opened without following it, so its
// status comes from the very file that is replaced, never from a second look.
struct SaveTarget {
    FileProblem problem = FileProblem::NoProblem;
    int dir = -1;
    std::string path;  // the folder and the name, as a path
    std::string name;
    int entry = -1;    // what has the name now (O_PATH), or -1 when nothing has
    struct stat status {};
    int linksFollowed = 0;
};

void CloseTarget(SaveTarget& target) {
    if (target.entry >= 0) close(target.entry);
    if (target.dir >= 0) close(target.dir);
    target.entry = target.dir = -1;
}

SaveTarget FindSaveTarget(const std::string& path) {
    SaveTarget target;
    target.path = path;
    if (path.empty()) {
        target.problem = FileProblem::Missing;
        return target;
    }
    for (;;) {
        std::string folder;
        SplitPath(target.path, folder, target.name);
        if (target.name.empty()) {
            target.problem = FileProblem::NotRegular;
            return target;
        }
        target.dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (target.dir < 0) {
            target.problem = ProblemFromErrno(errno);
            return target;
        }
        target.entry = openat(target.dir, target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (target.entry < 0 && errno == ENOENT) return target;  // a new file
        if (target.entry < 0 || fstat(target.entry, &target.status) != 0) {
            target.problem = ProblemFromErrno(errno);
            CloseTarget(target);
            return target;
        }
        if (!S_ISLNK(target.status.st_mode)) return target;
        struct stat folderStatus {};
        char linked[PATH_MAX];
        const ssize_t length = readlinkat(target.entry, "", linked, sizeof linked);
        if (fstat(target.dir, &folderStatus) != 0 || length <= 0 || static_cast<std::size_t>(length) >= sizeof linked) {
            target.problem = FileProblem::Failed;
        } else if (!MayFollowLink(folderStatus, target.status)) {
            target.problem = FileProblem::LinkRefused;
        } else if (++target.linksFollowed > 40) {
            target.problem = ProblemFromErrno(ELOOP);
        }
        CloseTarget(target);
        if (target.problem != FileProblem::NoProblem) return target;
        const std::string_view next(linked, static_cast<std::size_t>(length));
        target.path = next.front() == '/' ? std::string(next) : folder + "/" + std::string(next);
    }
}

// Whether the file at entry may be replaced by this user.
FileProblem CheckReplaceable(const SaveTarget& target) {
    if (!S_ISREG(target.status.st_mode)) return FileProblem::NotRegular;
    // Write-protected even for root, who could replace it: the user asked for protection.
    if ((target.status.st_mode & 0222) == 0) return FileProblem::ReadOnly;
    int checked = faccessat(target.entry, "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
    if (checked != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // Kernels before 5.8 check no descriptor: its name in /proc leads to the same file.
        const std::string self = "/proc/self/fd/" + std::to_string(target.entry);
        checked = faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS);
    }
    if (checked == 0) return FileProblem::NoProblem;
    return errno == EACCES || errno == EPERM || errno == EROFS ? FileProblem::ReadOnly : ProblemFromErrno(errno);
}

// The permissions the user's umask gives a new file, read without setting the
// umask, which would change it under the process's other threads meanwhile.
mode_t NewFileMode() {
    mode_t mask = 022;
    bool found = false;
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        text[n > 0 ? n : 0] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:")) {
            char* end = nullptr;
            const long value = std::strtol(line + 7, &end, 8);
            found = end != line + 7;
            mask = static_cast<mode_t>(value);
        }
    }
    if (!found) {
        mask = umask(022);
        umask(mask);
    }
    return 0666 & ~mask;
}

// Removes the temporaries a save cut off by a crash left in the folder: only
// those IsOwnLeftover allows, so nothing of another user, of a save still
// running elsewhere or of any other program is ever touched.
void SweepLeftovers(int dir) {
    const int copy = dup(dir);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        if (copy >= 0) close(copy);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat status {};
        if (fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const LeftoverFacts facts{S_ISREG(status.st_mode), status.st_uid == geteuid(),
                                  static_cast<std::int64_t>(now - status.st_mtime)};
        if (IsOwnLeftover(entry->d_name, facts)) unlinkat(dir, entry->d_name, 0);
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
// status of the file being replaced, or null for a new one. An unnamed file is
// tried first unless named is set.
FileProblem WriteIn(int dir, const std::string& name, const struct stat* old, std::span<const unsigned char> bytes,
                    bool named = false) {
    // Mode 0666 lets the user's umask (or the folder's default ACL) decide a new file's
    // permissions; no one can open an unnamed file meanwhile.
    int fd = named ? -1 : openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (named) errno = EOPNOTSUPP;
    const bool unnamed = fd >= 0;
    std::string temp;
    if (!unnamed && errno != EACCES && errno != EPERM && errno != EROFS) {
        // This file system has no unnamed files: a named temporary, private until it is complete.
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = TemporaryName();
            fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) temp.clear();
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
    } else if (ok && !unnamed) {
        ok = fchmod(fd, NewFileMode()) == 0;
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
            temp = TemporaryName();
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

OpenedFile OpenFileToRead(const std::string& path) {
    OpenedFile opened;
    struct stat named {};
    // The kind is told from the name first: opening a pipe would release a writer
    // waiting on it, and opening a device may act on it.
    if (stat(path.c_str(), &named) != 0) {
        opened.problem = ProblemFromErrno(errno);
        return opened;
    }
    if (!S_ISREG(named.st_mode)) {
        opened.problem = FileProblem::NotRegular;
        return opened;
    }
    // O_NONBLOCK: should a pipe take the name meanwhile, opening it waits for no writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        opened.problem = ProblemFromErrno(errno);
        return opened;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        opened.problem = FileProblem::Failed;
    } else if (!S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
        opened.problem = FileProblem::NotRegular;  // no longer the file whose kind was checked
    }
    if (opened.problem != FileProblem::NoProblem) {
        close(fd);
        return opened;
    }
    opened.handle = fd;
    opened.size = static_cast<std::uint64_t>(st.st_size);
    return opened;
}

FileProblem ReadFromFile(FileHandle file, std::span<unsigned char> into, std::size_t& count) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(file), into.data(), into.size());
        if (n < 0 && errno == EINTR) continue;
        count = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n < 0 ? ProblemFromErrno(errno) : FileProblem::NoProblem;
    }
}

void CloseReadFile(FileHandle file) { close(static_cast<int>(file)); }

FileProblem WriteWholeFile(const std::string& path, std::span<const unsigned char> bytes, std::string*) {
    SaveTarget target = FindSaveTarget(path);
    FileProblem problem = target.problem;
    if (problem == FileProblem::NoProblem && target.entry >= 0) problem = CheckReplaceable(target);
    if (problem == FileProblem::NoProblem) {
        SweepLeftovers(target.dir);
        problem = WriteIn(target.dir, target.name, target.entry >= 0 ? &target.status : nullptr, bytes,
                          gFiles.namedTemporaries.load());
        if (problem == FileProblem::NoProblem) fsync(target.dir);
    }
    CloseTarget(target);
    return problem;
}

void UseNamedTemporaries(bool on) { gFiles.namedTemporaries.store(on); }

SaveLanding FindSaveLanding(const std::string& path) {
    SaveTarget target = FindSaveTarget(path);
    SaveLanding landing;
    landing.refused = target.problem == FileProblem::LinkRefused;
    landing.nameTaken = landing.refused || target.linksFollowed > 0 || target.entry >= 0;
    if (target.linksFollowed > 0) landing.linkedPath = target.path;
    CloseTarget(target);
    return landing;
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

std::string PathToText(std::string_view path) { return PathToMessageText(path); }

}  // namespace tavrel

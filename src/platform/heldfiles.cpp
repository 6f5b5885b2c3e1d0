// Files that a run holds open and locked until it ends, and their
// replacement through a temporary file (see platform.h for the locks).
//
// A lock is taken on an open file, and the name may have been given to
// another file between the open and the lock: another run may just have
// renamed its replacement into place. The lock is kept only when the name
// still leads to the locked file; otherwise the name is opened again.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/openfiles.h"
#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ringflow {

namespace {

constexpr int OPENATTEMPTS = 8;  // opens of a name that keeps being replaced
constexpr std::size_t COPYBLOCK = std::size_t{1} << 20;

#ifdef _WIN32
std::string systemreason(DWORD error) {
    if (error == ERROR_ACCESS_DENIED) return "Permission denied";
    if (error == ERROR_SHARING_VIOLATION) return "the file is in use by another program";
    return "system error " + std::to_string(error);
}
#else
std::string systemreason(int error) { return std::strerror(error); }
#endif

}  // namespace

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        other.native_ = -1;
    }
    return *this;
}

#ifdef _WIN32

namespace {

HANDLE handleof(const HeldFile& file) { return reinterpret_cast<HANDLE>(file.native()); }

HANDLE openhandle(const std::string& name, DWORD access, DWORD disposition) {
    if (name.empty() || holdsnul(name)) return INVALID_HANDLE_VALUE;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (auto wide = widename(name))
        return CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return CreateFileA(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The lock: one byte at 2^62, far beyond any data (see platform.h).
OVERLAPPED lockplace() {
    OVERLAPPED place{};
    place.Offset = 0;
    place.OffsetHigh = 0x40000000;
    return place;
}

HoldOutcome lockfile(HANDLE handle, bool exclusive) {
    OVERLAPPED place = lockplace();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle, flags, 0, 1, 0, &place)) return HoldOutcome::held;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return HoldOutcome::inuse;
    return HoldOutcome::held;  // a file system without locks
}

HoldOutcome lockexclusive(HANDLE handle) { return lockfile(handle, true); }

bool isdisk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }


// Locks the opened file and keeps it when the name still leads to it.
HoldOutcome lockandkeep(const std::string& name, HANDLE handle, HeldFile& file, bool& again, bool exclusive = true) {
    again = false;
    const HoldOutcome lock = lockfile(handle, exclusive);
    if (lock != HoldOutcome::held) {
        CloseHandle(handle);
        return lock;
    }
    const auto locked = identityof(handle);
    const auto named = fileidentity(name);
    if (!locked || !named || *locked != *named) {
        CloseHandle(handle);
        again = true;
        return HoldOutcome::unopenable;
    }
    file.adopt(reinterpret_cast<std::intptr_t>(handle));
    return HoldOutcome::held;
}

}  // namespace

void HeldFile::close() {
    if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

namespace {

HoldOutcome holdforreading(const std::string& name, HeldFile& file, bool exclusive) {
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        HANDLE handle = openhandle(name, GENERIC_READ, OPEN_EXISTING);
        if (handle == INVALID_HANDLE_VALUE) return HoldOutcome::unopenable;
        if (!isdisk(handle)) {
            CloseHandle(handle);
            return HoldOutcome::unopenable;
        }
        bool again = false;
        const HoldOutcome outcome = lockandkeep(name, handle, file, again, exclusive);
        if (!again) return outcome;
    }
    return HoldOutcome::inuse;
}

}  // namespace

HoldOutcome holdinput(const std::string& name, HeldFile& file) { return holdforreading(name, file, true); }

// An input is held by its share mode rather than a byte-range lock: the
// handle lets others read it (and remove or rename it) but not open it for
// writing, so another run's open of it as a result file fails with a
// sharing violation, which that run reports as in use. (A shared lock
// would do as well, but under wine it makes later opens of the file fail
// once it has been opened some hundreds of times.)
HoldOutcome shareinput(const std::string& name, HeldFile& file) {
    if (name.empty() || holdsnul(name)) return HoldOutcome::unopenable;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    auto wide = widename(name);
    HANDLE handle = wide ? CreateFileW(wide->c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : CreateFileA(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? HoldOutcome::inuse : HoldOutcome::unopenable;
    if (!isdisk(handle)) {
        CloseHandle(handle);
        return HoldOutcome::unopenable;
    }
    file.adopt(reinterpret_cast<std::intptr_t>(handle));
    return HoldOutcome::held;
}

HoldOutcome holdoutput(const std::string& name, HeldFile& file) {
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        HANDLE handle = openhandle(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        // A file that another run holds as its input refuses to be opened
        // for writing.
        if (handle == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_SHARING_VIOLATION ? HoldOutcome::inuse : HoldOutcome::unopenable;
        const DWORD type = GetFileType(handle);
        if (type == FILE_TYPE_CHAR) {
            file.adopt(reinterpret_cast<std::intptr_t>(handle));
            return HoldOutcome::device;
        }
        if (type != FILE_TYPE_DISK) {
            CloseHandle(handle);
            return HoldOutcome::unopenable;
        }
        bool again = false;
        const HoldOutcome outcome = lockandkeep(name, handle, file, again);
        if (!again) return outcome;
    }
    return HoldOutcome::inuse;
}

std::optional<FileIdentity> fileidentity(const HeldFile& file) {
    if (!file.isopen()) return std::nullopt;
    return identityof(handleof(file));
}

// A file that is empty already is not cut: some Windows layers cut a file by
// writing a byte and then shortening it, which a reader could catch.
bool emptyfile(HeldFile& file) {
    const HANDLE handle = handleof(file);
    if (!isdisk(handle)) return true;
    LARGE_INTEGER zero{}, size{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN)) return false;
    if (GetFileSizeEx(handle, &size) && size.QuadPart == 0) return true;
    return SetEndOfFile(handle) != 0;
}

bool cutfile(HeldFile& file, std::int64_t size) {
    const HANDLE handle = handleof(file);
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle) != 0;
}

bool writeheld(HeldFile& file, const char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30));
        DWORD written = 0;
        if (!WriteFile(handleof(file), bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool copyheld(const HeldFile& from, HeldFile& to) {
    std::vector<char> buffer(COPYBLOCK);
    std::uint64_t offset = 0;
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handleof(from), buffer.data(), static_cast<DWORD>(buffer.size()), &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF;
        if (got == 0) return true;
        if (!writeheld(to, buffer.data(), got)) return false;
        offset += got;
    }
}

bool syncheld(HeldFile& file) { return FlushFileBuffers(handleof(file)) != 0; }

// Symbolic links are rare on Windows and need rights to make; a name is
// taken as it is.
std::string resolvedname(const std::string& name) { return name; }

bool TemporaryFile::create(const std::string& target, const HeldFile&) {
    discard();
    failure_.clear();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target + ".ringflow-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount() + attempt) + ".tmp";
        // Watched before it exists, so that an interrupt at any moment finds it.
        inflight_.watch(name);
        HANDLE handle = openhandle(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            inflight_.forget();
            if (error == ERROR_FILE_EXISTS) continue;
            failure_ = systemreason(error);
            return false;
        }
        name_ = name;
        file_.adopt(reinterpret_cast<std::intptr_t>(handle));
        lockexclusive(handle);
        return true;
    }
    failure_ = "no free name for a temporary file";
    return false;
}

bool TemporaryFile::replace(const std::string& target, HeldFile& held) {
    if (name_.empty()) return false;
    // A file that is open cannot be renamed over: the old file is let go
    // first, and taken back if the rename fails.
    held.close();
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    auto widefrom = widename(name_), wideto = widename(target);
    const bool moved = (widefrom && wideto) ? MoveFileExW(widefrom->c_str(), wideto->c_str(), flags) != 0
                                            : MoveFileExA(name_.c_str(), target.c_str(), flags) != 0;
    if (!moved) {
        failure_ = systemreason(GetLastError());
        holdoutput(target, held);
        return false;  // discard removes the temporary file
    }
    // The handle of a file renamed while open may no longer tell the file's
    // volume; the file is held anew through its new name.
    name_.clear();
    inflight_.forget();
    file_.close();
    holdoutput(target, held);
    return true;
}

void TemporaryFile::discard() {
    file_.close();
    if (name_.empty()) return;
    if (auto wide = widename(name_)) DeleteFileW(wide->c_str());
    else DeleteFileA(name_.c_str());
    inflight_.forget();
    name_.clear();
}

// The temporary files are named TARGET.ringflow-PID-TICKS.tmp; one that a
// run still writes is locked, and one that can be locked is left over.
int removeleftovers(const std::string& target) {
    auto widetarget = widename(target);
    if (!widetarget) return 0;
    const std::wstring pattern = *widetarget + L".ringflow-*.tmp";
    const std::size_t slash = widetarget->find_last_of(L"/\\:");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : widetarget->substr(0, slash + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int removed = 0;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const std::wstring name = folder + found.cFileName;
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        const bool free = lockexclusive(handle) == HoldOutcome::held;
        CloseHandle(handle);
        if (free && DeleteFileW(name.c_str())) ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

#else

namespace {

int fdof(const HeldFile& file) { return static_cast<int>(file.native()); }

HoldOutcome lockfile(int fd, bool exclusive) {
    int result;
    do result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return HoldOutcome::held;
    if (errno == EWOULDBLOCK) return HoldOutcome::inuse;
    return HoldOutcome::held;  // a file system without locks
}

HoldOutcome lockexclusive(int fd) { return lockfile(fd, true); }

// Locks the opened file and keeps it when the name still leads to it;
// `again` when it no longer does.
HoldOutcome lockandkeep(const std::string& name, int fd, HeldFile& file, bool& again, bool exclusive = true) {
    again = false;
    const HoldOutcome lock = lockfile(fd, exclusive);
    if (lock != HoldOutcome::held) {
        ::close(fd);
        return lock;
    }
    const auto locked = identityof(fd);
    const auto named = fileidentity(name);
    if (!locked || !named || *locked != *named) {
        ::close(fd);
        again = true;
        return HoldOutcome::unopenable;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.adopt(fd);
    return HoldOutcome::held;
}

bool isregular(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void HeldFile::close() {
    if (native_ != -1) ::close(static_cast<int>(native_));
    native_ = -1;
}

namespace {

HoldOutcome holdforreading(const std::string& name, HeldFile& file, bool exclusive) {
    if (holdsnul(name)) return HoldOutcome::unopenable;
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return HoldOutcome::unopenable;
        if (!isregular(fd)) {
            ::close(fd);
            return HoldOutcome::unopenable;
        }
        bool again = false;
        const HoldOutcome outcome = lockandkeep(name, fd, file, again, exclusive);
        if (!again) return outcome;
    }
    return HoldOutcome::inuse;
}

}  // namespace

HoldOutcome holdinput(const std::string& name, HeldFile& file) { return holdforreading(name, file, true); }

HoldOutcome shareinput(const std::string& name, HeldFile& file) { return holdforreading(name, file, false); }

HoldOutcome holdoutput(const std::string& name, HeldFile& file) {
    if (holdsnul(name)) return HoldOutcome::unopenable;
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        // Without O_NONBLOCK, opening a FIFO would wait for a reader.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) return HoldOutcome::unopenable;
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return HoldOutcome::unopenable;
        }
        if (S_ISCHR(info.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            file.adopt(fd);
            return HoldOutcome::device;
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd);
            return HoldOutcome::unopenable;
        }
        bool again = false;
        const HoldOutcome outcome = lockandkeep(name, fd, file, again);
        if (!again) return outcome;
    }
    return HoldOutcome::inuse;
}

std::optional<FileIdentity> fileidentity(const HeldFile& file) {
    if (!file.isopen()) return std::nullopt;
    return identityof(fdof(file));
}

bool emptyfile(HeldFile& file) {
    const int fd = fdof(file);
    if (!isregular(fd)) return true;
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool cutfile(HeldFile& file, std::int64_t size) {
    const int fd = fdof(file);
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == size;
}

bool writeheld(HeldFile& file, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fdof(file), bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyheld(const HeldFile& from, HeldFile& to) {
    std::vector<char> buffer(COPYBLOCK);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fdof(from), buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeheld(to, buffer.data(), static_cast<std::size_t>(got))) return false;
        offset += got;
    }
}

bool syncheld(HeldFile& file) {
    int result;
    do result = ::fsync(fdof(file));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string resolvedname(const std::string& name) {
    if (holdsnul(name)) return name;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return name;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

namespace {

// The group and the permissions of the file that the temporary file will
// replace: the group first, since changing it may clear the set-group-ID
// bit. A group that the run's user is not in cannot be given; the file
// then keeps the user's.
void takeownershipof(int fd, const HeldFile& like) {
    struct stat info {};
    if (!like.isopen() || ::fstat(fdof(like), &info) != 0) return;
    struct stat own {};
    if (::fstat(fd, &own) == 0 && own.st_gid != info.st_gid) {
        const int changed = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        static_cast<void>(changed);
    }
    ::fchmod(fd, info.st_mode & 07777);
}

// Puts the folder's entries on the disk, a rename among them.
bool syncfolder(const std::string& name) {
    const int fd = ::open(foldername(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    ::close(fd);
    // Some file systems cannot sync a folder; their renames are as durable
    // as they make them.
    return result == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

namespace {

// Six characters of a temporary file's name, as mkostemp would choose them.
std::string randomsuffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string suffix(6, 'X');
    for (char& c : suffix) c = letters[random() % (sizeof letters - 1)];
    return suffix;
}

}  // namespace

bool TemporaryFile::create(const std::string& target, const HeldFile& like) {
    discard();
    failure_.clear();
    // Beside the target, named after it; a name that would grow too long
    // for the folder gets a short one. The name is watched before the file
    // exists, so that an interrupt at any moment finds it: one that comes
    // before the file is made removes no file, and ends the run before it
    // is made.
    const std::size_t slash = target.rfind('/');
    const std::string shortprefix = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".ringflow-";
    std::string prefix = target + ".ringflow-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + randomsuffix();
        inflight_.watch(name);
        // Private until it takes the permissions of the file it replaces;
        // with none to replace, those a new file gets (the umask's).
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, like.isopen() ? 0600 : 0666);
        if (fd >= 0) {
            name_ = name;
            file_.adopt(fd);
            takeownershipof(fd, like);
            lockexclusive(fd);
            return true;
        }
        const int error = errno;
        inflight_.forget();
        if (error == EEXIST) continue;
        if (error == ENAMETOOLONG && prefix != shortprefix) {
            prefix = shortprefix;
            continue;
        }
        failure_ = systemreason(error);
        return false;
    }
    failure_ = "no free name for a temporary file";
    return false;
}

bool TemporaryFile::replace(const std::string& target, HeldFile& held) {
    if (name_.empty()) return false;
    if (::rename(name_.c_str(), target.c_str()) != 0) {
        failure_ = systemreason(errno);
        return false;
    }
    // The name now leads to the locked temporary file; the old file and its
    // lock are let go only now.
    held = std::move(file_);
    name_.clear();
    inflight_.forget();
    if (!syncfolder(target)) {
        failure_ = systemreason(errno);
        return false;
    }
    return true;
}

void TemporaryFile::discard() {
    file_.close();
    if (name_.empty()) return;
    ::unlink(name_.c_str());
    inflight_.forget();
    name_.clear();
}

// The temporary files are named TARGET.ringflow-XXXXXX (six characters that
// mkostemp chose); one that a run still writes is locked, and one that can
// be locked is left over. It is removed only while this run holds its lock
// and the name still leads to it.
int removeleftovers(const std::string& target) {
    if (holdsnul(target)) return 0;
    const std::string folder = foldername(target);
    const std::size_t slash = target.rfind('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".ringflow-";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entryname = entry->d_name;
        if (entryname.size() != prefix.size() + 6 || entryname.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string name = folder + "/" + entryname;
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        const auto opened = identityof(fd);
        const auto named = fileidentity(name);
        if (isregular(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && opened && named && *opened == *named &&
            ::unlink(name.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

#endif

}  // namespace ringflow

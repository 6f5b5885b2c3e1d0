// Files that a run holds open and locked until it ends, and their
// replacement through a temporary file (see platform.h for the locks).
//
// A lock is taken on an open file, and the name may have been given to
// another file between the open and the lock: another run may just have
// renamed its replacement into place. The lock is kept only when the name
// still leads to the locked file; otherwise the name is opened again.
#include <string>
#include <vector>

#include "platform/openfiles.h"
#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ringflow {

namespace {

constexpr int OPENATTEMPTS = 8;  // opens of a name that keeps being replaced
constexpr std::size_t COPYBLOCK = std::size_t{1} << 20;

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

HoldOutcome lockexclusive(HANDLE handle) {
    OVERLAPPED place = lockplace();
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return HoldOutcome::held;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return HoldOutcome::inuse;
    return HoldOutcome::held;  // a file system without locks
}

bool isdisk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }


// Locks the opened file and keeps it when the name still leads to it.
HoldOutcome lockandkeep(const std::string& name, HANDLE handle, HeldFile& file, bool& again) {
    again = false;
    const HoldOutcome lock = lockexclusive(handle);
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

HoldOutcome holdinput(const std::string& name, HeldFile& file) {
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        HANDLE handle = openhandle(name, GENERIC_READ, OPEN_EXISTING);
        if (handle == INVALID_HANDLE_VALUE) return HoldOutcome::unopenable;
        if (!isdisk(handle)) {
            CloseHandle(handle);
            return HoldOutcome::unopenable;
        }
        bool again = false;
        const HoldOutcome outcome = lockandkeep(name, handle, file, again);
        if (!again) return outcome;
    }
    return HoldOutcome::inuse;
}

HoldOutcome holdoutput(const std::string& name, HeldFile& file) {
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        HANDLE handle = openhandle(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        if (handle == INVALID_HANDLE_VALUE) return HoldOutcome::unopenable;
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
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target + ".ringflow-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount() + attempt) + ".tmp";
        HANDLE handle = openhandle(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        name_ = name;
        file_.adopt(reinterpret_cast<std::intptr_t>(handle));
        lockexclusive(handle);
        return true;
    }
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
        holdoutput(target, held);
        return false;  // discard removes the temporary file
    }
    // The handle of a file renamed while open may no longer tell the file's
    // volume; the file is held anew through its new name.
    name_.clear();
    file_.close();
    holdoutput(target, held);
    return true;
}

void TemporaryFile::discard() {
    file_.close();
    if (name_.empty()) return;
    if (auto wide = widename(name_)) DeleteFileW(wide->c_str());
    else DeleteFileA(name_.c_str());
    name_.clear();
}

#else

namespace {

int fdof(const HeldFile& file) { return static_cast<int>(file.native()); }

HoldOutcome lockexclusive(int fd) {
    int result;
    do result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return HoldOutcome::held;
    if (errno == EWOULDBLOCK) return HoldOutcome::inuse;
    return HoldOutcome::held;  // a file system without locks
}


// Locks the opened file and keeps it when the name still leads to it;
// `again` when it no longer does.
HoldOutcome lockandkeep(const std::string& name, int fd, HeldFile& file, bool& again) {
    again = false;
    const HoldOutcome lock = lockexclusive(fd);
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

HoldOutcome holdinput(const std::string& name, HeldFile& file) {
    if (holdsnul(name)) return HoldOutcome::unopenable;
    for (int attempt = 0; attempt < OPENATTEMPTS; ++attempt) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return HoldOutcome::unopenable;
        if (!isregular(fd)) {
            ::close(fd);
            return HoldOutcome::unopenable;
        }
        bool again = false;
        const HoldOutcome outcome = lockandkeep(name, fd, file, again);
        if (!again) return outcome;
    }
    return HoldOutcome::inuse;
}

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

bool TemporaryFile::create(const std::string& target, const HeldFile& like) {
    discard();
    // Beside the target, named after it; a name that would grow too long
    // for the folder gets a short one.
    std::string pattern = target + ".ringflow-XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0 && errno == ENAMETOOLONG) {
        const std::size_t slash = target.rfind('/');
        pattern = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".ringflow-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (fd < 0) return false;
    name_ = pattern;
    file_.adopt(fd);
    struct stat info {};
    if (like.isopen() && ::fstat(fdof(like), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
    lockexclusive(fd);
    return true;
}

bool TemporaryFile::replace(const std::string& target, HeldFile& held) {
    if (name_.empty() || ::rename(name_.c_str(), target.c_str()) != 0) return false;
    // The name now leads to the locked temporary file; the old file and its
    // lock are let go only now.
    held = std::move(file_);
    name_.clear();
    return true;
}

void TemporaryFile::discard() {
    file_.close();
    if (name_.empty()) return;
    ::unlink(name_.c_str());
    name_.clear();
}

#endif

}  // namespace ringflow

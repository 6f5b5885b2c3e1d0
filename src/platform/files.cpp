// Files opened by name.
//
// Inputs are regular files: whatever else a name may lead to (a FIFO, a
// terminal, a device that never ends) could make a reader wait for ever, so
// it is refused as if it did not exist. A file is opened for reading without
// waiting (a FIFO would otherwise block the open until a writer comes), and
// only then told to be regular, on the open file itself.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ringflow {

bool holdsnul(const std::string& name) { return name.find('\0') != std::string::npos; }

std::size_t lastnamepart(const std::string& name) {
#ifdef _WIN32
    const std::size_t slash = name.find_last_of("/\\:");
#else
    const std::size_t slash = name.find_last_of('/');
#endif
    return slash == std::string::npos ? 0 : slash + 1;
}

namespace {

// A mode of std::fopen that neither writes nor creates.
bool readsonly(const char* mode) { return std::strpbrk(mode, "wa+") == nullptr; }

}  // namespace

#ifdef _WIN32

std::optional<std::wstring> widename(const std::string& name) {
    if (name.empty() || holdsnul(name)) return std::nullopt;
    const int size = static_cast<int>(name.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, result.data(), wide) != wide)
        return std::nullopt;
    return result;
}

std::FILE* openfile(const std::string& name, const char* mode) {
    if (holdsnul(name)) return nullptr;
    if (readsonly(mode) && !isregularfile(name)) return nullptr;
    if (auto wide = widename(name)) {
        std::wstring widemode;
        for (const char* c = mode; *c != '\0'; ++c) widemode += static_cast<wchar_t>(*c);
        return _wfopen(wide->c_str(), widemode.c_str());
    }
    return std::fopen(name.c_str(), mode);
}

bool openinput(std::ifstream& in, const std::string& name, std::ios::openmode mode) {
    if (holdsnul(name) || !isregularfile(name)) return false;
    // A path made from a wide string is opened by its wide name.
    if (auto wide = widename(name)) in.open(std::filesystem::path(*wide), mode);
    else in.open(name.c_str(), mode);
    return in.is_open();
}

namespace {

// A handle on an existing file or folder that asks for no access and lets
// everyone else share it, only to look at what it is; INVALID_HANDLE_VALUE
// when the name leads nowhere.
HANDLE openforlooking(const std::string& name) {
    if (name.empty() || holdsnul(name)) return INVALID_HANDLE_VALUE;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    auto wide = widename(name);
    return wide ? CreateFileW(wide->c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                : CreateFileA(name.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool fileinformation(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = openforlooking(name);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

bool isdirectory(const std::string& name) {
    BY_HANDLE_FILE_INFORMATION info;
    return fileinformation(name, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool replacefile(const std::string& from, const std::string& to) {
    if (holdsnul(from) || holdsnul(to)) return false;
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    auto widefrom = widename(from), wideto = widename(to);
    if (widefrom && wideto) return MoveFileExW(widefrom->c_str(), wideto->c_str(), flags) != 0;
    return MoveFileExA(from.c_str(), to.c_str(), flags) != 0;
}

bool removefile(const std::string& name) {
    if (holdsnul(name)) return false;
    if (auto wide = widename(name)) return _wremove(wide->c_str()) == 0;
    return std::remove(name.c_str()) == 0;
}

// A file on a disk, not a directory: a pipe or a console or the NUL device
// has another file type.
bool isregularfile(const std::string& name) {
    HANDLE handle = openforlooking(name);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return regular;
}


std::string unreadablereason(const std::string& name) {
    if (name.empty() || holdsnul(name)) return {};
    auto wide = widename(name);
    HANDLE handle = wide ? CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                         : CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    const DWORD error = GetLastError();
    // Names that lead to no file: missing, through a missing folder, too
    // long, or through a loop of links.
    for (const DWORD missing : std::initializer_list<DWORD>{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
                                                    ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH, ERROR_FILENAME_EXCED_RANGE,
                                                    ERROR_DIRECTORY, DWORD{1921} /* ERROR_CANT_RESOLVE_FILENAME */})
        if (error == missing) return {};
    if (error == ERROR_ACCESS_DENIED) return "Permission denied";
    if (error == ERROR_SHARING_VIOLATION) return "the file is in use by another program";
    return "system error " + std::to_string(error);
}

bool issymboliclink(const std::string& name) {
    if (name.empty() || holdsnul(name)) return false;
    auto wide = widename(name);
    const DWORD attributes = wide ? GetFileAttributesW(wide->c_str()) : GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string foldername(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\:");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? name.substr(0, 1) : name.substr(0, slash + (name[slash] == ':' ? 1 : 0));
}

#else

namespace {

// A descriptor of the regular file that the name leads to, opened for
// reading without waiting; -1 for anything else.
int openregular(const std::string& name) {
    if (holdsnul(name)) return -1;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file do not wait anyway; the flag goes for the
    // stream's sake.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::FILE* openfile(const std::string& name, const char* mode) {
    if (holdsnul(name)) return nullptr;
    if (!readsonly(mode)) return std::fopen(name.c_str(), mode);
    const int fd = openregular(name);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
    return file;
}

bool openinput(std::ifstream& in, const std::string& name, std::ios::openmode mode) {
    // A stream cannot take over a descriptor, so the name is opened twice:
    // once to learn, without waiting, that it is a regular file.
    const int fd = openregular(name);
    if (fd < 0) return false;
    ::close(fd);
    in.open(name.c_str(), mode);
    return in.is_open();
}

bool isregularfile(const std::string& name) {
    if (holdsnul(name)) return false;
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isdirectory(const std::string& name) {
    if (holdsnul(name)) return false;
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool replacefile(const std::string& from, const std::string& to) {
    if (holdsnul(from) || holdsnul(to)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;  // POSIX: atomic, replacing `to`
}

bool removefile(const std::string& name) {
    if (holdsnul(name)) return false;
    return std::remove(name.c_str()) == 0;
}

std::string unreadablereason(const std::string& name) {
    if (name.empty() || holdsnul(name)) return {};
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) return {};
    return std::strerror(errno);
}

bool issymboliclink(const std::string& name) {
    if (holdsnul(name)) return false;
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string foldername(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

#endif

std::string currentfolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

bool seekfile(std::FILE* file, std::int64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::int64_t openfilesize(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(ftello(file));
#endif
}

}  // namespace ringflow

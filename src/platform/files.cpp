// Files opened by name.
#include <filesystem>

#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ringflow {

namespace {

bool holdsnul(const std::string& name) { return name.find('\0') != std::string::npos; }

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
    if (auto wide = widename(name)) {
        std::wstring widemode;
        for (const char* c = mode; *c != '\0'; ++c) widemode += static_cast<wchar_t>(*c);
        return _wfopen(wide->c_str(), widemode.c_str());
    }
    return std::fopen(name.c_str(), mode);
}

bool openinput(std::ifstream& in, const std::string& name, std::ios::openmode mode) {
    if (holdsnul(name)) return false;
    // A path made from a wide string is opened by its wide name.
    if (auto wide = widename(name)) in.open(std::filesystem::path(*wide), mode);
    else in.open(name.c_str(), mode);
    return in.is_open();
}

bool fileinformation(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    if (name.empty() || holdsnul(name)) return false;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    auto wide = widename(name);
    HANDLE handle = wide ? CreateFileW(wide->c_str(), 0, share, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                         : CreateFileA(name.c_str(), 0, share, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

#else

std::FILE* openfile(const std::string& name, const char* mode) {
    if (holdsnul(name)) return nullptr;
    return std::fopen(name.c_str(), mode);
}

bool openinput(std::ifstream& in, const std::string& name, std::ios::openmode mode) {
    if (holdsnul(name)) return false;
    in.open(name.c_str(), mode);
    return in.is_open();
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

#endif

}  // namespace ringflow

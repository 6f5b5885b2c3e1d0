// The folder of the running program's own executable, found through the
// system rather than argv[0] (which may be a bare name found on PATH, or a
// link): on Linux the target of /proc/self/exe, on Windows the module file
// name of the process (UTF-16, returned in UTF-8). The installed files that
// lie at a fixed place relative to the program, such as its README, are
// found from there wherever the program was installed or unpacked.
#include <string>
#include <vector>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

namespace ringflow {

namespace {

// The name without its last component ("/usr/bin/ringflow" -> "/usr/bin");
// Windows separates with either slash.
std::string folderof(const std::string& path) {
#if defined(_WIN32)
    const std::string::size_type slash = path.find_last_of("\\/");
#else
    const std::string::size_type slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash == 0 ? 1 : slash);
}

#if defined(_WIN32)

std::string executablepath() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::string();
        if (length < name.size()) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(length), nullptr, 0,
                                                  nullptr, nullptr);
            if (bytes <= 0) return std::string();
            std::string path(static_cast<std::size_t>(bytes), '\0');
            WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(length), path.data(), bytes, nullptr,
                                nullptr);
            return path;
        }
        if (name.size() >= 32768) return std::string();  // longer than any Windows path
        name.resize(name.size() * 2);
    }
}

#elif defined(__linux__)

std::string executablepath() {
    std::vector<char> name(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < name.size()) return std::string(name.data(), static_cast<std::size_t>(length));
        if (name.size() >= (1u << 16)) return std::string();
        name.resize(name.size() * 2);
    }
}

#else

std::string executablepath() { return std::string(); }

#endif

}  // namespace

std::string programfolder() { return folderof(executablepath()); }

}  // namespace ringflow

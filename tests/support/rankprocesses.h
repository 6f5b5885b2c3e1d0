// The processes of a program that run in a folder, found through /proc: the
// ranks of an MPI run of the program under test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rankprocesses {

// Every process whose current directory is `folder` and whose executable is
// `program`.
inline std::vector<pid_t> inside(const std::filesystem::path& folder, const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "cwd", ec) != folder || ec) continue;
        if (fs::read_symlink(entry.path() / "exe", ec) != program || ec) continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

}  // namespace rankprocesses

// Whole files as text, for the unit tests that run job lists in-process.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace textfiles {

inline std::string readfile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writefile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace textfiles

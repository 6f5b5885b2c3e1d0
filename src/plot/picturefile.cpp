// Where the picture goes, and putting it there whole.
//
// The picture never replaces the result file: names are compared by what
// they open (std::filesystem::equivalent: device and file number), so a
// second spelling, a hard link or a symbolic link of the result file is
// refused as well. Only names ending in ".svg" are written, so no other
// file (a matrix file, a job list) can be replaced by mistake.
//
// The text is written to a new file beside the picture, created exclusively
// under a random name, and renamed over the picture's name only once it is
// complete and closed: a reader sees the earlier picture or the new one,
// never part of one. The temporary file is removed on any fault.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "plot/plot.h"

namespace ringflow {

namespace fs = std::filesystem;

namespace {

bool endswithsvg(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".svg";
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string defaultpicturename(const std::string& resultpath) {
    fs::path path(resultpath);
    // A name of dots alone ("..") has no extension to replace.
    if (path.filename().empty() || path.filename() == "." || path.filename() == "..") return resultpath + ".svg";
    path.replace_extension(".svg");
    return path.string();
}

std::string picturerefusal(const std::string& resultpath, const std::string& picturepath) {
    if (picturepath.find('\0') != std::string::npos) return "the picture's name holds a NUL byte";
    if (!endswithsvg(picturepath))
        return "the picture's name must end in .svg (ringflow-plot writes no other file)";
    std::error_code ec;
    const fs::file_status status = fs::status(picturepath, ec);
    if (!fs::exists(status)) return {};
    if (fs::is_directory(status)) return "the picture's name is a folder";
    if (fs::equivalent(resultpath, picturepath, ec) || resultpath == picturepath)
        return "the picture would overwrite the result file itself";
    return {};
}

std::string writepicture(const std::string& picturepath, const std::string& text) {
    const fs::path target(picturepath);
    const fs::path folder = target.parent_path();
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
    std::unique_ptr<std::FILE, FileCloser> file;
    fs::path temporary;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".partial-%016llx", static_cast<unsigned long long>(random()));
        std::string name = ".";
        name += target.filename().string();
        name += suffix;
        temporary = folder / name;
        // "x": fails rather than opening a file that exists.
        file.reset(std::fopen(temporary.string().c_str(), "wbx"));
    }
    if (!file) return "cannot create a file in the picture's folder";
    bool ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    ok = (std::fclose(file.release()) == 0) && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(temporary, target, ec);
        if (!ec) return {};
    }
    fs::remove(temporary, ec);
    return ok ? "cannot put the picture in place (renaming the finished file failed)"
              : "cannot write the picture (the disk may be full)";
}

}  // namespace ringflow

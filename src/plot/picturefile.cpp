// Where the picture goes, and putting it there whole.
//
// The picture never replaces the result file: names are compared by the
// identity of the file they lead to (the platform layer's fileidentity), so
// a second spelling, a hard link or a symbolic link of the result file is
// refused as well. Only names ending in ".svg" are written, so no other file
// (a matrix file, a job list) can be replaced by mistake.
//
// A picture name that is a symbolic link is written through, as ringflow
// writes a result name: the file it leads to is replaced and the link stays.
// That file's name must end in ".svg" as well, and a link that leads to no
// file, or one that cannot be followed here, is refused.
//
// The text is put in place by the platform layer's replacement: written to
// a new file beside the picture, which takes the earlier picture's
// permissions and group, and renamed over the picture's name only once it
// is complete and on the disk: a reader sees the earlier picture or the
// new one, never part of one. The new file is removed on any fault.
#include "platform/platform.h"
#include "plot/plot.h"

namespace ringflow {

namespace {

bool endswithsvg(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".svg";
}

}  // namespace

std::string picturefilename(const std::string& path) { return path.substr(lastnamepart(path)); }

std::string defaultpicturename(const std::string& resultpath) {
    const std::size_t part = lastnamepart(resultpath);
    const std::size_t dot = resultpath.find_last_of('.');
    // A dot that starts the last part (".results") or a part of dots alone
    // ("..") marks no extension.
    const std::string last = resultpath.substr(part);
    const bool extension = dot != std::string::npos && dot > part && last.find_first_not_of('.') != std::string::npos;
    return (extension ? resultpath.substr(0, dot) : resultpath) + ".svg";
}

std::string picturerefusal(const std::string& resultpath, const std::string& picturepath) {
    if (holdsnul(picturepath)) return "the picture's name holds a NUL byte";
    if (!endswithsvg(picturepath))
        return "the picture's name must end in .svg (ringflow-plot writes no other file)";
    if (isdirectory(picturepath)) return "the picture's name is a folder";
    if (issymboliclink(picturepath)) {
        if (!fileidentity(picturepath)) return "the picture's name is a symbolic link that leads to no file";
        const std::string target = resolvedname(picturepath);
        if (target == picturepath) return "the picture's name is a symbolic link, which cannot be followed here";
        if (!endswithsvg(target))
            return "the picture's name is a symbolic link to a file whose name does not end in .svg";
    }
    const auto picture = fileidentity(picturepath);
    if (resultpath == picturepath || (picture && picture == fileidentity(resultpath)))
        return "the picture would overwrite the result file itself";
    return {};
}

std::string writepicture(const std::string& picturename, const std::string& text) {
    // Beside, and over, the file that a link leads to.
    const std::string picturepath = issymboliclink(picturename) ? resolvedname(picturename) : picturename;
    // The earlier picture, read-only, for its permissions and group; a new
    // picture takes those of a new file.
    HeldFile earlier;
    shareinput(picturepath, earlier);
    switch (replacecontent(picturepath, earlier, text.data(), text.size()).failedstep) {
    case ReplacementStep::done: return {};
    case ReplacementStep::create: return "cannot create a file in the picture's folder";
    case ReplacementStep::write: return "cannot write the picture (the disk may be full)";
    case ReplacementStep::rename: break;
    }
    return "cannot put the picture in place (renaming the finished file failed)";
}

}  // namespace ringflow

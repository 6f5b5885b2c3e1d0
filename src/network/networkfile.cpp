// A job's network file: a matrix or an edge list, told by its name.
//
// The name alone decides, so that a job list that names matrix files reads
// them as it always has, whatever they hold. A gzip-compressed matrix
// (`.csv.gz`) is inflated into a temporary file of the system's temporary
// folder, read there as any matrix and removed again; its fingerprint is
// that of the compressed file's own bytes.
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "network/edgelist.h"
#include "network/gzipinput.h"
#include "network/matrixrows.h"
#include "platform/platform.h"

namespace ringflow {

namespace {

bool endswith(const std::string& name, const char* suffix) {
    const std::string_view s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

// A scratch file in the system's temporary folder, removed when it goes out
// of scope.
class ScratchFile {
public:
    ScratchFile() {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
        std::random_device random;
        const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
        if (!ec) path_ = (folder / ("ringflow-matrix-" + std::to_string(tag) + ".csv")).string();
    }
    ~ScratchFile() {
        if (!path_.empty()) removefile(path_);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::int32_t readgzipmatrix(const std::string& path, Graph& graph, FileFingerprint& fingerprint, int numthreads) {
    graph = Graph{};
    fingerprint = FileFingerprint{};
    TextSource source(path, true);
    ScratchFile inflated;
    std::FILE* out = inflated.path().empty() ? nullptr : openfile(inflated.path(), "wb");
    if (out == nullptr) {
        std::printf("Matrix file %s cannot be inflated: no temporary file!\n", path.c_str());
        return -1;
    }
    std::vector<char> text;
    TextStatus status = TextStatus::more;
    bool written = true;
    while (status == TextStatus::more && written) {
        text.clear();
        status = source.read(text, 1 << 20);
        written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    }
    written = std::fclose(out) == 0 && written;
    if (status != TextStatus::end || !written) {
        const char* why = !written                         ? "cannot be inflated: the temporary file cannot be written"
                          : status == TextStatus::notgzip  ? "is not a gzip file"
                          : status == TextStatus::corrupt  ? "has corrupt gzip data"
                          : status == TextStatus::truncated ? "ends inside its gzip data"
                                                            : "cannot be read";
        std::printf("Matrix file %s %s!\n", path.c_str(), why);
        return -1;
    }
    const std::int32_t n = readmatrix(inflated.path(), graph, fingerprint, numthreads);
    if (n >= 0) fingerprint = source.fingerprint();
    return n;
}

}  // namespace

bool isgzipname(const std::string& path) { return endswith(path, ".gz"); }

bool isedgelistname(const std::string& path) {
    if (isgzipname(path)) return !endswith(path.substr(0, path.size() - 3), ".csv");
    for (const char* suffix : {".edges", ".edgelist", ".el", ".ncol"})
        if (endswith(path, suffix)) return true;
    return false;
}

std::int32_t readnetwork(const std::string& path, Graph& graph, AgentLabels& labels, FileFingerprint& fingerprint,
                         int numthreads, EntryNotes* notes) {
    labels = AgentLabels{};
    if (notes != nullptr) *notes = EntryNotes{};
    if (!isedgelistname(path)) {
        if (isgzipname(path)) return readgzipmatrix(path, graph, fingerprint, numthreads);
        return readmatrix(path, graph, fingerprint, numthreads, notes);
    }
    EdgeListReading how;
    how.numthreads = numthreads > 0 ? numthreads : filethreads();
    return readedgelist(path, isgzipname(path), graph, labels, fingerprint, how);
}

}  // namespace ringflow

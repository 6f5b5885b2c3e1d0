// Any bytes as joblist.csv, with a small valid matrix m.csv and klist.csv
// beside it, through the job list validation. It must return 0 or 1 and
// leave every input file as it was; when it returns 0, every job's range
// lies within its network and every result file holds its header line
// alone. Result files are removed after each input.
//
// The folder is entered for each input and left again afterwards, so that
// libFuzzer's own relative paths (corpus, artifacts) keep their meaning.
// Names that could reach outside the private folder (absolute, or through
// "..") are not tried, so that the run can never touch another file.
#include <unistd.h>

#include <string>
#include <vector>

#include "control/joblist.h"
#include "control/runstate.h"
#include "fuzzsupport.h"
#include "network/network.h"
#include "workers/results.h"

using namespace ringflow;
namespace fs = std::filesystem;

namespace {

// Agents 0-1-2-3 in a ring, 4 alone; with a self-loop at 3 and spaces,
// carriage returns and a trailing comma in its text.
const std::string matrixtext = "0,1,0,1,0\r\n1,0,1,0,0\r\n0,1,0,1,0\r\n1, 0,1,1,0,\r\n0,0,0,0,0\r\n";
const std::string klisttext = "5,10,15,1000\n";

bool staysinside(std::string_view text) {
    if (text.find("..") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '/' && (i == 0 || text[i - 1] == ',' || text[i - 1] == '\n')) return false;
    return true;
}

const fs::path& rundir() {
    static const fs::path dir = [] {
        fs::path d = fuzzsupport::scratchdir() / "run";
        fs::create_directory(d);
        // Validation messages are not looked at; writing them costs time.
        FUZZCHECK(std::freopen("/dev/null", "w", stdout) != nullptr, "cannot silence stdout");
        fuzzsupport::writefile(d / "m.csv", matrixtext);
        fuzzsupport::writefile(d / "klist.csv", klisttext);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!staysinside(text)) return -1;  // not added to the corpus
    static const fs::path home = fs::current_path();
    FUZZCHECK(chdir(rundir().c_str()) == 0, "cannot enter %s", rundir().c_str());
    fuzzsupport::writefile("joblist.csv", text);

    RunState rs;
    const int result = readjoblist(rs);
    std::fflush(stdout);
    FUZZCHECK(result == 0 || result == 1, "readjoblist returned %d", result);
    FUZZCHECK(fuzzsupport::readfile("m.csv") == matrixtext, "m.csv was changed");
    FUZZCHECK(fuzzsupport::readfile("klist.csv") == klisttext, "klist.csv was changed");
    FUZZCHECK(fuzzsupport::readfile("joblist.csv") == text, "joblist.csv was changed");

    if (result == 0) {
        FUZZCHECK(rs.numjobs >= 1 && rs.numjobs <= MAXJOBS, "%d jobs accepted", rs.numjobs);
        FUZZCHECK(rs.jobs.size() == static_cast<std::size_t>(rs.numjobs), "%zu job records for %d jobs",
                  rs.jobs.size(), rs.numjobs);
        const std::string header = headerline(rs.averagemode) + "\n";
        for (std::size_t i = 0; i < rs.jobs.size(); ++i) {
            const JobRecord& job = rs.jobs[i];
            const std::int32_t n = checkmatrix(job.inputfile);
            FUZZCHECK(n > 0, "job %zu accepted with matrix file %s, which fails its check", i + 1,
                      job.inputfile.c_str());
            FUZZCHECK(job.startagent >= 0 && job.length >= 1 &&
                          static_cast<std::int64_t>(job.startagent) + job.length <= n,
                      "job %zu accepted with start %d and length %d over %d agents", i + 1, job.startagent,
                      job.length, n);
            FUZZCHECK(fuzzsupport::readfile(job.outputfile) == header, "result file of job %zu is not its header",
                      i + 1);
        }
    }

    // Every file the validation created is some job's result file.
    std::error_code ec;
    std::vector<fs::path> created;
    for (const fs::directory_entry& entry : fs::directory_iterator(rundir())) {
        const std::string name = entry.path().filename().string();
        if (name == "m.csv" || name == "klist.csv" || name == "joblist.csv") continue;
        FUZZCHECK(entry.is_regular_file(ec), "validation created %s, which is not a file", name.c_str());
        bool known = false;
        for (const JobRecord& job : rs.jobs)
            if (!job.outputfile.empty() && fs::equivalent(entry.path(), job.outputfile, ec)) {
                known = true;
                break;
            }
        FUZZCHECK(known, "validation created %s, which is no job's result file", name.c_str());
        created.push_back(entry.path());
    }
    for (const fs::path& p : created) fs::remove(p, ec);
    FUZZCHECK(chdir(home.c_str()) == 0, "cannot go back to %s", home.c_str());
    return 0;
}

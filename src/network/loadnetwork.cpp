// Loading a job's network when the job starts, and its release.
//
// The matrix file is read anew, through the same reading as its check, and
// klist.csv too, so each job uses the K values that the file holds when the
// job starts.
#include <cstdio>

#include "control/runstate.h"
#include "network/network.h"

namespace ringflow {

int loadnetwork(RunState& rs, const std::string& path) {
    const int jobnumber = rs.currentjob + 1;
    MatrixLinks links;
    if (readmatrix(path, links) < 0) {
        std::printf("Input filename %s for job %d has changed since it was checked.\n", path.c_str(),
                    jobnumber);
        return 1;
    }
    buildtables(links, rs.tables);
    links = MatrixLinks{};
    if (!readklist("klist.csv", rs.kvalues)) {
        std::printf("klist.csv does not exist.\n");
        return 1;
    }
    rs.numks = static_cast<std::int32_t>(rs.kvalues.size());
    rs.rowclaimed.assign(static_cast<std::size_t>(rs.tables.network.numagents), 1);
    allocatestore(rs.resultlines, rs.tables.network.numagents, rs.numks, rs.averagemode);
    return 0;
}

void freenetwork(RunState& rs) {
    rs.tables = NetworkTables{};
    rs.kvalues.clear();
    rs.kvalues.shrink_to_fit();
    rs.numks = 0;
    rs.rowclaimed = std::vector<std::int32_t>{};
    rs.resultlines = ResultStore{};
    rs.fast = FastTables{};
    rs.workerflows.clear();
    rs.workerdistances.clear();
}

}  // namespace ringflow

// The worker threads of a job.
//
// Twelve workers walk the rows (source agents) of the network in order and
// claim each free row under `rowlock`; rows outside the job's range are
// claimed from the start. For a claimed row a worker rewrites the progress
// line, computes the flows from the row's agent to every partner at every K
// value on its own copy of the network, and stores them at the row's fixed
// places in the result store. After the last row it runs the end-of-job
// hand-over.
#include <cstdio>
#include <new>

#include "control/runstate.h"
#include "control/sequencing.h"
#include "measures/measures.h"
#include "platform/platform.h"
#include "workers/workers.h"

namespace ringflow {

void referencerow(NetworkTables& tables, const std::vector<std::int32_t>& kvalues, std::int32_t q,
                  int w, std::int32_t* rowflows) {
    const std::int32_t n = tables.network.numagents;
    hopdistances(tables, q, w);
    for (std::size_t r = 0; r < kvalues.size(); ++r) {
        setcapacities(tables, kvalues[r], w);
        std::int32_t* row = rowflows + static_cast<std::int64_t>(r) * n;
        for (std::int32_t l = 0; l < n; ++l) row[l] = (l == q) ? 0 : maxflow(tables, q, l, w);
    }
}

void computerow(RunState& rs, std::int32_t q, int w, std::vector<std::int32_t>& rowflows,
                std::vector<std::int32_t>& distance) {
    const std::int32_t n = rs.tables.network.numagents;
    if (rs.engine == FlowEngine::reference)
        referencerow(rs.tables, rs.kvalues, q, w, rowflows.data());
    else
        fastrow(rs.fast, rs.tables, rs.kvalues, q, w, rowflows.data());
    const std::vector<AgentRecord>& agents = rs.tables.agenttable[w].agents;
    for (std::int32_t l = 0; l < n; ++l) distance[l] = agents[l].distance;
    storerow(rs.resultlines, q, rowflows.data(), distance);
}

void workerthread(RunState& rs, int w) {
    // Wait until every worker of the job exists; a job whose workers could
    // not all be started is called off.
    rs.startgate.wait(0);
    if (rs.startgate.load() < 0) return;

    const std::int32_t n = rs.tables.network.numagents;
    const bool terminal = consoleisterminal();
    std::vector<std::int32_t>& rowflows = rs.workerflows[w];
    std::vector<std::int32_t>& distance = rs.workerdistances[w];
    for (std::int32_t q = 0; q < n; ++q) {
        bool mine = false;
        {
            std::lock_guard<std::mutex> lock(rs.rowlock);
            if (rs.rowclaimed[q] == 0) {
                rs.rowclaimed[q] = 1;
                mine = true;
            }
        }
        if (!mine) continue;
        {
            std::lock_guard<std::mutex> lock(rs.consolelock);
            if (q > rs.progressrow) {
                rs.progressrow = q;
                if (terminal) cursortolineabove();
                std::printf("%4.2f percent of job done\n", (rs.progressrow + 1) * 100.0 / n);
                std::fflush(stdout);
            }
        }
        // The searches' logs may grow; a worker that cannot get memory for
        // them stops computing, and the job is reported instead of written.
        if (rs.outofmemory.load(std::memory_order_relaxed)) continue;
        try {
            computerow(rs, q, w, rowflows, distance);
        } catch (const std::bad_alloc&) {
            rs.outofmemory.store(true);
        }
    }
    finishworker(rs);
}

}  // namespace ringflow

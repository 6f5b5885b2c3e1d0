// Whole result files of a run, computed independently of the program: the
// bilateral file of any flow function, average lines from their columns, the
// flows of the ring of four by hand, and both modes by the naive computation
// of support/oracle.h, with the path fixtures of support/paths.h. Runs is
// the fixture of the tests that run a job list that must succeed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/oracle.h"
#include "support/paths.h"

namespace resultfiles {

using oracle::Matrix;
using paths::PATH3;
using paths::pathflow;

inline std::string join(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

inline std::string klisttext(const std::vector<int>& ks) { return join(ks) + "\n"; }

using FlowFn = std::function<int(int q, int l, int k)>;

// A bilateral result file: per K value, the sources of the range in order,
// each with every other agent in order.
inline std::string bilateralfile(int n, const std::vector<int>& ks, int first, int count, const FlowFn& flow) {
    std::string text = e2e::headerline(false);
    for (int k : ks)
        for (int q = first; q < first + count; ++q)
            for (int l = 0; l < n; ++l)
                if (l != q)
                    text += bilateral::bilateralline(q, l, k, flow(q, l, k));
    return text;
}

// One average line; numflows maps a flow value to the number of partners
// with exactly that flow.
inline std::string averageline(int q, int clusterid, int clustersize, long long distsum, int k, long long flowsum,
                        int posflow, const std::map<int, int>& numflows = {}) {
    std::string line = std::to_string(q);
    for (long long value : {static_cast<long long>(clusterid), static_cast<long long>(clustersize), distsum,
                            static_cast<long long>(k), flowsum, static_cast<long long>(posflow)}) {
        line += ',';
        line += std::to_string(value);
    }
    for (int d = 1; d <= 50; ++d) {
        auto it = numflows.find(d);
        line += ',';
        line += std::to_string(it == numflows.end() ? 0 : it->second);
    }
    line += '\n';
    return line;
}

// On a ring of four: the two links of the source open at 5, the far two at
// 15, and then every partner has two disjoint paths.
inline int cycle4flow(int q, int l, int k) {
    const bool adjacent = (q - l + 4) % 4 != 2;
    if (k >= 15) return 2;
    return (adjacent && k >= 5) ? 1 : 0;
}

// Every source of a ring of four: distances 1, 2 and 1.
inline std::string cycle4average(int q, int k) {
    if (k >= 15) return averageline(q, 0, 4, 4, k, 6, 3, {{2, 3}});
    if (k >= 5) return averageline(q, 0, 4, 4, k, 2, 2, {{1, 2}});
    return averageline(q, 0, 4, 4, k, 0, 0);
}

inline std::string oraclebilateral(const Matrix& m, const std::vector<int>& ks, int first, int count) {
    const int n = static_cast<int>(m.size());
    return bilateralfile(n, ks, first, count, [&](int q, int l, int k) {
        return n <= 12 ? oracle::mincutbrute(m, q, l, k) : oracle::maxflowsimple(m, q, l, k);
    });
}

inline std::string oracleaverage(const Matrix& m, const std::vector<int>& ks, int first, int count) {
    const oracle::Clusters clusters = oracle::clusters(m);
    std::string text = e2e::headerline(true);
    for (int k : ks) {
        for (int q = first; q < first + count; ++q) {
            const oracle::AverageLine a = oracle::averageline(m, q, k);
            std::map<int, int> numflows;
            for (int d = 1; d <= 50; ++d)
                if (a.numflows[d - 1] != 0) numflows[d] = a.numflows[d - 1];
            text += averageline(q, clusters.id[q], clusters.size[clusters.id[q]], a.distsum, k, a.flowsum, a.posflow,
                                numflows);
        }
    }
    return text;
}

class Runs : public e2e::Fixture {
protected:
    // Runs a job list that must succeed, and checks what a successful run
    // prints: on standard error, besides the line about each job's network,
    // only the warnings about its inputs, if any.
    void runok(int numjobs, bool averagemode, const std::string& warnings = "") {
        const e2e::RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::withoutsummaries(r.err), warnings);
        EXPECT_EQ(e2e::withoutprogress(r.out), e2e::validated(numjobs, averagemode) + e2e::banners(numjobs));
    }
};

}  // namespace resultfiles

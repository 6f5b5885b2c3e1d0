// The checks of a matrix file's text through the check and the load, shared
// by fuzz_matrix (any bytes as the file) and fuzz_flows (networks built from
// the bytes, so that every input passes the check). The check's verdict and
// message are held against a plain reading of the file; a file that passes
// is built into the graph, its clusters found, and the flows of every source
// computed with the reference search and with the fast engine, which must
// agree, whatever the order in which a worker's rows come, and satisfy what
// must hold of any flow:
//   - never more than the open links of either end (self-loops excluded),
//   - 0 between agents of different clusters,
//   - the same whatever the order of the maxflow calls, and the copy left
//     as it was found,
//   - never less at a larger K, and, once K opens every link of the
//     cluster, the same from q to l as from l to q,
//   - for small networks, the value of the tests' own augmenting-path count
//     (tests/support/oracle.h), which also gives the distances and clusters.
// Every source is computed unless the network is so dense that a budget of
// work allows fewer.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzzsupport.h"
#include "measures/fastflow.h"
#include "measures/measures.h"
#include "network/network.h"
#include "support/oracle.h"

namespace matrixchecks {

using namespace ringflow;

inline constexpr std::int32_t MAXAGENTS = 40;
inline constexpr std::int32_t MAXPLAINFLOW = 12;  // the plain flow count runs up to this many agents
inline constexpr std::int64_t WORKBUDGET = 2'000'000;  // search steps per input, roughly
inline constexpr std::int32_t FUZZCOPIES = 12;  // worker states of both engines, as in a run of twelve workers

// The check's verdict from the plain reading: the agent count and the
// links, or -1 and the one message.
struct PlainMatrix {
    std::int64_t numagents = -1;
    std::string message;
    std::vector<std::vector<std::int32_t>> neighbours;  // ascending, self-loops included
};

inline PlainMatrix plainmatrix(const std::string& file, bool dropfinalcr) {
    PlainMatrix m;
    // A UTF-8 byte-order mark at the start belongs to no field.
    const std::string text = file.starts_with("\xEF\xBB\xBF") ? file.substr(3) : file;
    const std::vector<std::string> lines = fuzzsupport::lines(text, dropfinalcr);
    const std::size_t n = lines.empty() ? 0 : fuzzsupport::fields(lines[0]).size();
    if (n == 0) {
        m.message = "No data!\n";
        return m;
    }
    std::set<std::pair<std::int32_t, std::int32_t>> links;
    std::vector<std::vector<std::int32_t>> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> f = fuzzsupport::fields(lines[i]);
        if (f.size() != n) {
            m.message = "Wrong number of columns in line " + std::to_string(i) + "!\n";
            return m;
        }
        rows.emplace_back();
        for (std::size_t j = 0; j < n; ++j) {
            if (oracle::integer(f[j]) == 1) {
                rows.back().push_back(static_cast<std::int32_t>(j));
                links.emplace(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
            }
        }
    }
    if (lines.size() != n) {
        m.message = "Wrong number of rows!\n";
        return m;
    }
    // The first mismatch in row-major order lies at (min, max) of some link
    // whose mirror is missing.
    bool asymmetric = false;
    std::pair<std::int32_t, std::int32_t> first;
    for (const auto& [i, j] : links) {
        if (links.count({j, i}) != 0) continue;
        const std::pair<std::int32_t, std::int32_t> at{std::min(i, j), std::max(i, j)};
        if (!asymmetric || at < first) first = at;
        asymmetric = true;
    }
    if (asymmetric) {
        m.message = "Matrix is not symmetric in line " + std::to_string(first.first) + ", column " +
                    std::to_string(first.second) + "!\n";
        return m;
    }
    m.numagents = static_cast<std::int64_t>(n);
    m.neighbours = std::move(rows);
    return m;
}

// The matrix of the plain reading, for the tests' oracle.
inline oracle::Matrix oraclematrix(const PlainMatrix& plain) {
    const std::size_t n = plain.neighbours.size();
    oracle::Matrix m(n, std::vector<int>(n, 0));
    for (std::size_t a = 0; a < n; ++a)
        for (std::int32_t b : plain.neighbours[a]) m[a][static_cast<std::size_t>(b)] = 1;
    return m;
}

// The graph against the plain reading: each agent's neighbours but itself,
// and every arc's opposite arc leading back, mutually.
inline void checkgraph(const Graph& graph, const PlainMatrix& plain) {
    const std::int32_t n = graph.numagents;
    FUZZCHECK(graph.start.size() == static_cast<std::size_t>(n) + 1, "start has %zu entries", graph.start.size());
    for (std::int32_t a = 0; a < n; ++a) {
        std::vector<std::int32_t> want;
        for (const std::int32_t b : plain.neighbours[a])
            if (b != a) want.push_back(b);
        const std::vector<std::int32_t> row(graph.head.begin() + graph.start[a], graph.head.begin() + graph.start[a + 1]);
        FUZZCHECK(row == want, "agent %d has other neighbours than its matrix row", a);
        for (std::int64_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
            const std::int32_t b = graph.head[e];
            const std::int32_t back = graph.backslot[e];
            FUZZCHECK(back >= 0 && back < graph.degree(b), "agent %d arc %lld: back slot %d", a,
                      static_cast<long long>(e - graph.start[a]), back);
            const std::int64_t r = graph.reversearc(e);
            FUZZCHECK(graph.head[r] == a, "the back slot of %d-%d does not lead back", a, b);
            FUZZCHECK(graph.reversearc(r) == e, "back slots of %d-%d are not mutual", a, b);
        }
    }
}

// The whole check of one matrix file's text, with the K values given.
inline void checkmatrixtext(const std::string& text, std::vector<std::int32_t> ks) {
    static const std::string path = (fuzzsupport::scratchdir() / "matrix.csv").string();
    fuzzsupport::writefile(path, text);

    fuzzsupport::clearcapture();
    Graph graph;
    FileFingerprint fingerprint;
    const std::int32_t n = readmatrix(path, graph, fingerprint);
    const std::string message = fuzzsupport::capturedtext();
    fuzzsupport::clearcapture();
    const std::int32_t checked = checkmatrix(path);
    const std::string checkmessage = fuzzsupport::capturedtext();
    FUZZCHECK(checked == n && checkmessage == message, "checkmatrix and readmatrix disagree: %d, %d", checked, n);

    PlainMatrix plain = plainmatrix(text, false);
    if (plain.numagents != n || plain.message != message) plain = plainmatrix(text, true);
    FUZZCHECK(plain.numagents == n, "readmatrix gives %d, the plain reading %lld", n,
              static_cast<long long>(plain.numagents));
    FUZZCHECK(plain.message == message, "readmatrix prints \"%s\", the plain reading \"%s\"", message.c_str(),
              plain.message.c_str());
    if (n < 0) {
        FUZZCHECK(graph.numagents == 0 && graph.head.empty(), "links left behind by a failed check");
        return;
    }
    FUZZCHECK(graph.numagents == n, "a graph of %d agents, not %d", graph.numagents, n);
    if (n > MAXAGENTS) return;

    std::vector<ReferenceWorker> reference = preparereference(graph, FUZZCOPIES);
    checkgraph(graph, plain);
    const std::vector<std::vector<std::int32_t>>& adj = plain.neighbours;
    const oracle::Matrix matrix = oraclematrix(plain);

    // Clusters: numbered by their lowest agent.
    const Clusters found = findclusters(graph);
    const oracle::Clusters clusters = oracle::clusters(matrix);
    FUZZCHECK(found.count == clusters.count, "%d clusters, not %d", found.count, clusters.count);
    for (std::int32_t a = 0; a < n; ++a) {
        FUZZCHECK(found.clusterof[a] == clusters.id[a], "agent %d in cluster %d, not %d", a, found.clusterof[a],
                  clusters.id[a]);
        FUZZCHECK(found.clustersize[a] == clusters.size[clusters.id[a]], "agent %d: cluster size %d, not %d", a,
                  found.clustersize[a], clusters.size[clusters.id[a]]);
    }

    // A dense network of 40 agents costs the searches about 10^9 steps; a
    // budget keeps every input to a fraction of a second. Over it, fewer K values
    // are tried, then fewer sources, spread over the agents.
    std::int64_t maxdegree = 0;
    for (std::int32_t a = 0; a < n; ++a) maxdegree = std::max<std::int64_t>(maxdegree, graph.degree(a));
    const std::int64_t rowcost = std::int64_t{n} * (1 + maxdegree) * (n + graph.numarcs());
    while (ks.size() > 1 && rowcost * n * static_cast<std::int64_t>(ks.size()) > WORKBUDGET) ks.pop_back();
    const std::int64_t numsources = std::clamp<std::int64_t>(WORKBUDGET / rowcost, 1, n);
    std::vector<bool> computed(n, false);
    for (std::int64_t i = 0; i < numsources; ++i) computed[i * n / numsources] = true;
    const std::size_t numks = ks.size();
    FastTables fast;
    preparefast(fast, graph, found, ks, FUZZCOPIES);
    // A long job makes billions of searches, so the search stamps of a
    // worker wrap around; worker 3 starts right before that point.
    if (fast.workers.size() > 3) fast.workers[3].scratch.stamp = INT32_MAX - 1 - n % 5;

    // flows[(q * numks + r) * n + l], from the reference search.
    std::vector<std::int32_t> flows(static_cast<std::size_t>(n) * numks * n);
    std::vector<std::int32_t> fastflows(numks * n);
    for (std::int32_t q = 0; q < n; ++q) {
        if (!computed[q]) continue;
        const int w = q % FUZZCOPIES, wfast = (q + 5) % FUZZCOPIES;
        std::int32_t* ref = flows.data() + static_cast<std::size_t>(q) * numks * n;
        referencerow(graph, reference[w], ks, q, ref);
        const std::vector<int> d = oracle::distances(matrix, q);
        for (std::int32_t a = 0; a < n; ++a)
            FUZZCHECK(reference[w].agents[a].distance == d[a], "reference row %d: distance of %d is %d, not %d", q, a,
                      reference[w].agents[a].distance, d[a]);

        std::fill(fastflows.begin(), fastflows.end(), -12345);
        fastrow(fast, ks, q, wfast, fastflows.data());
        for (std::int32_t a = 0; a < n; ++a)
            FUZZCHECK(fast.workers[wfast].rings.distance[a] == d[a], "fast row %d: distance of %d is %d, not %d", q, a,
                      fast.workers[wfast].rings.distance[a], d[a]);

        for (std::size_t r = 0; r < numks; ++r) {
            const std::int32_t k = ks[r];
            std::vector<std::int32_t> openlinks(n, 0);
            for (std::int32_t a = 0; a < n; ++a)
                for (std::int32_t b : adj[a])
                    if (b != a && oracle::threshold(d, a, b) <= k) ++openlinks[a];
            for (std::int32_t l = 0; l < n; ++l) {
                const std::int32_t f = ref[r * n + l];
                FUZZCHECK(fastflows[r * n + l] == f, "q %d l %d K %d: fast engine %d, reference %d", q, l, k,
                          fastflows[r * n + l], f);
                if (l == q) {
                    FUZZCHECK(f == 0, "q %d K %d: flow %d to itself", q, k, f);
                    continue;
                }
                FUZZCHECK(f >= 0 && f <= openlinks[q] && f <= openlinks[l],
                          "q %d l %d K %d: flow %d, open links %d and %d", q, l, k, f, openlinks[q], openlinks[l]);
                if (clusters.id[l] != clusters.id[q]) FUZZCHECK(f == 0, "q %d l %d K %d: flow %d across clusters", q, l, k, f);
                if (n <= MAXPLAINFLOW)
                    FUZZCHECK(f == oracle::maxflowsimple(matrix, q, l, k), "q %d l %d K %d: flow %d, plain count %d", q,
                              l, k, f, oracle::maxflowsimple(matrix, q, l, k));
                for (std::size_t r2 = 0; r2 < numks; ++r2)
                    if (ks[r2] >= k)
                        FUZZCHECK(ref[r2 * n + l] >= f, "q %d l %d: flow %d at K %d but %d at K %d", q, l, f, k,
                                  ref[r2 * n + l], ks[r2]);
            }

            // The sinks again, in reverse order, the first of them twice, on
            // yet another copy: the same values, and the copy as it was.
            const int wrev = (q + 7) % FUZZCOPIES;
            ReferenceWorker& copy = reference[wrev];
            hopdistances(graph, copy, q);
            setcapacities(graph, copy, k);
            const std::vector<std::int32_t> capacities = copy.capacities;
            for (std::int32_t l = n - 1; l >= 0; --l) {
                if (l == q) continue;
                const std::int32_t f = maxflow(graph, copy, q, l);
                FUZZCHECK(f == ref[r * n + l], "q %d l %d K %d: %d in reverse order, %d in order", q, l, k, f,
                          ref[r * n + l]);
                if (l == n - 1 || (q == n - 1 && l == n - 2)) {
                    const std::int32_t again = maxflow(graph, copy, q, l);
                    FUZZCHECK(again == f, "q %d l %d K %d: %d on the second call, %d on the first", q, l, k, again, f);
                }
            }
            FUZZCHECK(copy.capacities == capacities, "q %d K %d: maxflow left capacities changed", q, k);
            for (std::int32_t a = 0; a < n; ++a)
                FUZZCHECK(copy.agents[a].visited == 0, "q %d K %d: agent %d left marked", q, k, a);
        }
    }

    // The fast engine keeps state per worker from row to row: all rows again
    // on one worker, in the opposite order.
    for (std::int32_t q = n - 1; q >= 0; --q) {
        if (!computed[q]) continue;
        std::fill(fastflows.begin(), fastflows.end(), -12345);
        fastrow(fast, ks, q, 3, fastflows.data());
        const std::int32_t* ref = flows.data() + static_cast<std::size_t>(q) * numks * n;
        for (std::size_t i = 0; i < numks * n; ++i)
            FUZZCHECK(fastflows[i] == ref[i], "q %d l %zu K %d, rows in reverse on one worker: fast engine %d, reference %d",
                      q, i % n, ks[i / n], fastflows[i], ref[i]);
    }

    // Once K opens every link of the cluster (no threshold exceeds 10 x 39),
    // the flow does not depend on which end is the source.
    for (std::size_t r = 0; r < numks; ++r) {
        if (ks[r] < 10 * (MAXAGENTS - 1)) continue;
        for (std::int32_t q = 0; q < n; ++q)
            for (std::int32_t l = q + 1; l < n; ++l) {
                if (!computed[q] || !computed[l]) continue;
                const std::int32_t there = flows[(static_cast<std::size_t>(q) * numks + r) * n + l];
                const std::int32_t back = flows[(static_cast<std::size_t>(l) * numks + r) * n + q];
                FUZZCHECK(there == back, "K %d: flow %d from %d to %d, %d back", ks[r], there, q, l, back);
            }
    }
}

}  // namespace matrixchecks

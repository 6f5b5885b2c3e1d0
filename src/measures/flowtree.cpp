// The flow-equivalent tree of each cluster the job needs it for
// (FastTables::clustertree; treeneed.cpp), by Gusfield's method: N - 1
// minimum cuts, each between an agent s and its current tree parent t; the
// later agents of t that lie on s's side of the cut are moved under s.
// (D. Gusfield, Very simple methods for all pairs network flow analysis,
// SIAM J. Comput. 19, 1990.)
//
// Any minimum cut will do. When the flow reaches the smaller degree of the
// two ends, that end's own links are a minimum cut and no further search is
// needed; otherwise the side of the bidirectional search that ran dry is one
// side of a minimum cut. That flow is first sought by short paths from s to
// agents already in the tree with as much flow to t (nearcut), and by
// paths to t over the cluster only where those fall short.
//
// The cuts run on several threads at once and are taken into the tree in
// the agents' order, by whichever thread holds the tree's lock. A cut is
// computed with the parent that s has when a thread takes it up; when its
// turn comes and an earlier cut has moved s under another parent since, it
// is computed again. So the tree is the one that the cuts in order give, on
// any number of threads.
//
// Processes that share the tree (the ranks of an MPI run) go by rounds of
// a window of positions, the same on each: each computes the cuts of its
// blocks of the window with the parents they have at the round's start, on
// its threads, and the round's cuts are gathered to all; then every process
// takes the window's cuts in order, just as above, computing again those
// whose agent has moved meanwhile. Each process so holds the very tree of
// one process, with no tree to send.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "measures/fastflow.h"
#include "platform/waitablevalue.h"

namespace ringflow {

namespace {

// Agents whose cuts a thread takes up at a time, and how far ahead of the
// last cut taken into the tree the threads may run, in such blocks.
constexpr std::int32_t CUTBLOCK = 8;
constexpr std::int32_t BLOCKSAHEAD = 4;

// A minimum cut between s and t. `side` lists the marked side of a proven
// cut: s's side after a forward cut, t's after a backward one.
struct TreeCut {
    std::int32_t t = -1, flow = 0, sourcedegree = 0, sinkdegree = 0;
    SearchResult result = SearchResult::found;
    std::vector<std::int32_t> side;
    bool proven() const { return flow < std::min(sourcedegree, sinkdegree); }
};

template <class G>
void mincutover(const G& g, FlowScratch& sc, std::int32_t s, std::int32_t t, TreeCut& cut) {
    const std::int64_t* fullend = g.start + 1;
    cut.t = t;
    cut.sourcedegree = static_cast<std::int32_t>(g.start[s + 1] - g.start[s]);
    cut.sinkdegree = static_cast<std::int32_t>(g.start[t + 1] - g.start[t]);
    marksourcearcs(sc, g, fullend, s);
    cut.flow = augmentto(sc, g, fullend, s, t, 0, std::min(cut.sourcedegree, cut.sinkdegree), cut.result);
    clearsourcearcs(sc, g, s);
    clearflow(sc, g);
    cut.side.clear();
    if (cut.proven()) {
        const std::vector<std::int32_t>& queue =
            cut.result == SearchResult::forwardcut ? sc.forwardqueue : sc.backwardqueue;
        cut.side.assign(queue.begin(), queue.begin() + sc.cutsize);
    }
}

// The opposite arcs of the graph's own order, for the tree's searches, as
// wide as the arcs need; released when the tree is built.
struct TreeArcs {
    std::vector<std::int32_t> reverse;
    std::vector<std::int64_t> widereverse;
};

TreeArcs treearcs(const Graph& graph, bool wide) {
    TreeArcs arcs;
    const auto size = static_cast<std::size_t>(graph.numarcs());
    if (wide) arcs.widereverse.resize(size);
    else arcs.reverse.resize(size);
    for (std::int64_t e = 0; e < graph.numarcs(); ++e) {
        if (wide) arcs.widereverse[e] = graph.reversearc(e);
        else arcs.reverse[e] = static_cast<std::int32_t>(graph.reversearc(e));
    }
    return arcs;
}

// The positions of the sequence: the members of every cluster that gets a
// tree, cluster after cluster; the first of each is its cluster's root.
// `blockstart` gives each cluster its positions (none for the others).
struct TreeSequence {
    std::vector<std::int32_t> members, blockstart;
};

TreeSequence treesequence(const FastTables& fast) {
    TreeSequence seq;
    const std::size_t numclusters = fast.clusterstart.size() - 1;
    seq.blockstart.assign(numclusters + 1, 0);
    for (std::size_t c = 0; c < numclusters; ++c) {
        if (fast.clustertree[c] != 0)
            seq.members.insert(seq.members.end(), fast.clustermembers.begin() + fast.clusterstart[c],
                               fast.clustermembers.begin() + fast.clusterstart[c + 1]);
        seq.blockstart[c + 1] = static_cast<std::int32_t>(seq.members.size());
    }
    return seq;
}

struct TreeRun {
    TreeRun(const FastTables& f, TreeSequence&& s, std::vector<std::int32_t>& p, std::vector<std::int32_t>& w)
        : fast(f), seq(std::move(s)), arcs(treearcs(*f.graph, f.widearcs)), parent(p), weight(w),
          position(p.size(), -1), cuts(seq.members.size()), ready(seq.members.size()), sidemark(p.size(), 0) {
        for (std::size_t i = 0; i < seq.members.size(); ++i) position[seq.members[i]] = static_cast<std::int32_t>(i);
    }
    const FastTables& fast;
    const TreeSequence seq;
    const TreeArcs arcs;
    std::vector<std::int32_t>& parent;
    std::vector<std::int32_t>& weight;
    std::vector<std::int32_t> position;             // per agent: its position
    std::vector<TreeCut> cuts;                       // per position
    std::vector<std::atomic<std::uint8_t>> ready;    // per position: its cut is computed
    std::vector<std::int32_t> sidemark;              // per agent: the stamp of the t side being taken
    std::int32_t sidestamp = 0;
    std::mutex treelock;                             // the tree, `taken`, `sidemark`
    WaitableValue taken;                                  // positions taken into the tree
    std::atomic<std::int32_t> nextblock{0};
    std::atomic<bool> aborted{false};
};

// Whether the cut of s and t reaches m = min(deg s, deg t), the smaller
// end's own links, by m link-disjoint paths from s to agents u already in
// the tree with flow(u, t) >= m: any cut of fewer than m links leaves all
// such u on t's side, so each path crosses it. Such u are t and the agents
// taken into the tree (final parents and weights) whose few first
// ancestors lead to t over weights of at least m, the tree's flow between
// them. Where agents of the tree lie near s, as they soon do for most s,
// these paths are short searches instead of searches over the cluster;
// where they do not, the searches give up within their budget.
constexpr std::int32_t ANCESTORSTEPS = 8;
constexpr std::int64_t NEARBUDGET = 2048;  // arcs per path

template <class G>
bool nearcut(const TreeRun& run, const G& g, FlowScratch& sc, std::int32_t s, std::int32_t t, std::int32_t m) {
    const std::int64_t* fullend = g.start + 1;
    const auto taken = static_cast<std::int32_t>(run.taken.load());
    const std::int32_t* position = run.position.data();
    const std::int32_t* weight = run.weight.data();
    auto intree = [&](std::int32_t u) {
        if (u == t) return true;
        if (position[u] < 0 || position[u] >= taken) return false;
        for (std::int32_t step = 0; step < ANCESTORSTEPS && weight[u] >= m; ++step) {
            u = std::atomic_ref<std::int32_t>(run.parent[u]).load(std::memory_order_relaxed);
            if (u == t) return true;
            if (u < 0) return false;
        }
        return false;
    };
    bool proven = false;
    const std::int32_t flow = guidedsearches(sc, g, fullend, s, intree, 0, m, NEARBUDGET, proven);
    clearflow(sc, g);
    return flow >= m;
}

// A minimum cut between s and t over the graph's own order of arcs.
template <class G>
void mincutover(const TreeRun& run, const G& g, FlowScratch& sc, std::int32_t s, std::int32_t t, TreeCut& cut) {
    const auto sourcedegree = static_cast<std::int32_t>(g.start[s + 1] - g.start[s]);
    const auto sinkdegree = static_cast<std::int32_t>(g.start[t + 1] - g.start[t]);
    const std::int32_t m = std::min(sourcedegree, sinkdegree);
    if (nearcut(run, g, sc, s, t, m)) {
        cut.t = t;
        cut.sourcedegree = sourcedegree;
        cut.sinkdegree = sinkdegree;
        cut.flow = m;
        cut.result = SearchResult::found;
        cut.side.clear();
        return;
    }
    mincutover(g, sc, s, t, cut);
}

void mincut(const TreeRun& run, FlowScratch& sc, std::int32_t s, std::int32_t t, TreeCut& cut) {
    const Graph& graph = *run.fast.graph;
    if (!run.fast.widearcs)
        mincutover(run, FlowGraph{graph.numagents, graph.start.data(), graph.head.data(), run.arcs.reverse.data()},
                   sc, s, t, cut);
    else
        mincutover(run,
                   WideFlowGraph{graph.numagents, graph.start.data(), graph.head.data(), run.arcs.widereverse.data()},
                   sc, s, t, cut);
}

std::int32_t parentof(TreeRun& run, std::int32_t a) {
    return std::atomic_ref<std::int32_t>(run.parent[a]).load(std::memory_order_relaxed);
}

void setparent(TreeRun& run, std::int32_t a, std::int32_t p) {
    std::atomic_ref<std::int32_t>(run.parent[a]).store(p, std::memory_order_relaxed);
}

// Takes the cut at `position` into the tree: its weight, and the later
// children of t on s's side moved under s. Holds the tree's lock.
void takecut(TreeRun& run, FlowScratch& sc, std::int32_t position) {
    const TreeSequence& seq = run.seq;
    const std::int32_t s = seq.members[position];
    const std::int32_t cluster = run.fast.clusters->clusterof[s];
    if (position == seq.blockstart[cluster]) return;  // a cluster's root
    TreeCut& cut = run.cuts[position];
    const std::int32_t t = parentof(run, s);
    if (t != cut.t) mincut(run, sc, s, t, cut);
    const std::int32_t end = seq.blockstart[cluster + 1];
    run.weight[s] = cut.flow;
    if (cut.proven() && cut.result == SearchResult::forwardcut) {
        for (std::int32_t x : cut.side)
            if (run.position[x] > position && parentof(run, x) == t) setparent(run, x, s);
    } else if (cut.proven()) {
        ++run.sidestamp;
        for (std::int32_t x : cut.side) run.sidemark[x] = run.sidestamp;
        for (std::int32_t j = position + 1; j < end; ++j) {
            const std::int32_t x = seq.members[j];
            if (run.sidemark[x] != run.sidestamp && parentof(run, x) == t) setparent(run, x, s);
        }
    } else if (cut.sinkdegree < cut.sourcedegree) {
        // t's own links are the cut: every other agent is on s's side.
        for (std::int32_t j = position + 1; j < end; ++j) {
            const std::int32_t x = seq.members[j];
            if (parentof(run, x) == t) setparent(run, x, s);
        }
    }
    cut.side = std::vector<std::int32_t>{};
}

// Takes every computed cut that is next in order into the tree.
void takeready(TreeRun& run, FlowScratch& sc) {
    const auto numpositions = static_cast<std::int32_t>(run.cuts.size());
    std::lock_guard<std::mutex> lock(run.treelock);
    auto next = static_cast<std::int32_t>(run.taken.load());
    while (next < numpositions && run.ready[next].load(std::memory_order_acquire) != 0) takecut(run, sc, next++);
    run.taken.store(next);
}

// One thread: takes up blocks of positions, computes their cuts with the
// parents they have, and takes what is ready into the tree.
void treeworker(TreeRun& run, FlowScratch& sc, std::int32_t numthreads) {
    const TreeSequence& seq = run.seq;
    const auto numpositions = static_cast<std::int32_t>(run.cuts.size());
    const std::int32_t ahead = CUTBLOCK * BLOCKSAHEAD * numthreads;
    while (!run.aborted.load(std::memory_order_relaxed)) {
        const std::int32_t first = run.nextblock.fetch_add(CUTBLOCK);
        if (first >= numpositions) break;
        run.taken.waituntil(
            [&] { return run.aborted.load(std::memory_order_relaxed) || first - run.taken.load() <= ahead; });
        if (run.aborted.load(std::memory_order_relaxed)) return;
        for (std::int32_t p = first; p < std::min(first + CUTBLOCK, numpositions); ++p) {
            const std::int32_t s = seq.members[p];
            if (p != seq.blockstart[run.fast.clusters->clusterof[s]]) mincut(run, sc, s, parentof(run, s), run.cuts[p]);
            run.ready[p].store(1, std::memory_order_release);
        }
        takeready(run, sc);
    }
    takeready(run, sc);
}

// Runs body(scratch) on one thread per scratch, the calling thread with
// the first; threads that cannot be started are done without. A thread
// that fails calls off the others through `calloff`, and its failure is
// passed on once all have ended.
template <class Body>
void onthreads(const std::vector<FlowScratch*>& scratches, Body body, const std::function<void()>& calloff) {
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto guarded = [&](FlowScratch& sc) {
        try {
            body(sc);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
            calloff();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < scratches.size(); ++i) {
        try {
            threads.emplace_back(guarded, std::ref(*scratches[i]));
        } catch (const std::exception&) {
            break;
        }
    }
    guarded(*scratches[0]);
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

// A round's cuts as they travel: per cut its position, t, flow, the two
// degrees, the search's result and the side's agents after their count. A
// position of -1 says that the process could not compute its share.
constexpr std::int32_t FAILEDSHARE = -1;

void packcut(std::vector<std::int32_t>& packed, std::int32_t position, const TreeCut& cut) {
    packed.insert(packed.end(), {position, cut.t, cut.flow, cut.sourcedegree, cut.sinkdegree,
                                 static_cast<std::int32_t>(cut.result), static_cast<std::int32_t>(cut.side.size())});
    packed.insert(packed.end(), cut.side.begin(), cut.side.end());
}

// Takes the round's cuts of every process into `cuts`; false when a
// process could not compute its share.
bool unpackcuts(TreeRun& run, const std::vector<std::int32_t>& packed) {
    bool complete = true;
    for (std::size_t i = 0; i < packed.size();) {
        const std::int32_t position = packed[i];
        if (position == FAILEDSHARE) {
            complete = false;
            ++i;
            continue;
        }
        TreeCut& cut = run.cuts[position];
        cut.t = packed[i + 1];
        cut.flow = packed[i + 2];
        cut.sourcedegree = packed[i + 3];
        cut.sinkdegree = packed[i + 4];
        cut.result = static_cast<SearchResult>(packed[i + 5]);
        const auto sidesize = static_cast<std::size_t>(packed[i + 6]);
        cut.side.assign(packed.begin() + static_cast<std::ptrdiff_t>(i + 7),
                        packed.begin() + static_cast<std::ptrdiff_t>(i + 7 + sidesize));
        i += 7 + sidesize;
    }
    return complete;
}

// The rounds of processes that share the cuts. Block b of a round's
// window is computed by process b % ranks.
void sharedrounds(TreeRun& run, const std::vector<FlowScratch*>& scratches, const TreeExchange& exchange) {
    const TreeSequence& seq = run.seq;
    const auto numpositions = static_cast<std::int32_t>(run.cuts.size());
    const std::int32_t stride = CUTBLOCK * exchange.ranks;
    // As far ahead of the cuts taken as the threads of one process run.
    const std::int32_t window =
        std::max(stride, CUTBLOCK * BLOCKSAHEAD * std::max(exchange.allthreads, 1) / stride * stride);
    std::vector<std::int32_t> mine, packed;
    for (std::int32_t first = 0; first < numpositions; first += window) {
        const std::int32_t end = std::min(numpositions, first + window);
        mine.clear();
        for (std::int32_t block = first + exchange.rank * CUTBLOCK; block < end; block += stride)
            for (std::int32_t p = block; p < std::min(block + CUTBLOCK, end); ++p)
                if (p != seq.blockstart[run.fast.clusters->clusterof[seq.members[p]]]) mine.push_back(p);
        std::atomic<std::size_t> next{0};
        bool computed = true;
        try {
            onthreads(
                scratches,
                [&](FlowScratch& sc) {
                    for (std::size_t i = next.fetch_add(1); i < mine.size(); i = next.fetch_add(1)) {
                        if (run.aborted.load(std::memory_order_relaxed)) return;
                        const std::int32_t p = mine[i];
                        mincut(run, sc, seq.members[p], parentof(run, seq.members[p]), run.cuts[p]);
                    }
                },
                [&] { run.aborted.store(true); });
            packed.clear();
            for (std::int32_t p : mine) packcut(packed, p, run.cuts[p]);
        } catch (...) {
            computed = false;
        }
        // A process short of memory still takes its part in the gather, so
        // that none waits for it; every process then gives up alike.
        if (!computed) packed.assign(1, FAILEDSHARE);
        const std::vector<std::int32_t> all = exchange.gatherall(packed);
        if (!unpackcuts(run, all)) throw std::bad_alloc();
        for (std::int32_t p = first; p < end; ++p) takecut(run, *scratches[0], p);
        run.taken.store(end);
    }
}

}  // namespace

void flowtree(const FastTables& fast, const std::vector<FlowScratch*>& scratches, std::vector<std::int32_t>& parent,
              std::vector<std::int32_t>& weight, const TreeExchange* exchange) {
    const std::int32_t n = fast.numagents;
    parent.assign(static_cast<std::size_t>(n), -1);
    weight.assign(static_cast<std::size_t>(n), 0);
    TreeSequence seq = treesequence(fast);
    if (seq.members.empty()) return;  // no cluster needs a tree: not even its opposite arcs are built
    const std::size_t numclusters = fast.clusterstart.size() - 1;
    for (std::size_t c = 0; c < numclusters; ++c)
        for (std::int32_t i = seq.blockstart[c] + 1; i < seq.blockstart[c + 1]; ++i)
            parent[seq.members[i]] = seq.members[seq.blockstart[c]];
    TreeRun run(fast, std::move(seq), parent, weight);
    if (exchange != nullptr && exchange->ranks > 1) {
        sharedrounds(run, scratches, *exchange);
        return;
    }
    const auto numthreads = static_cast<std::int32_t>(scratches.size());
    onthreads(
        scratches, [&](FlowScratch& sc) { treeworker(run, sc, numthreads); },
        [&] {
            run.aborted.store(true);
            run.taken.wake();
        });
}

}  // namespace ringflow

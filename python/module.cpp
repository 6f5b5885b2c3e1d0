// The compiled part of the Python module ringflow: the library's job run,
// the K list reading and its warnings, the worker count of RINGFLOW_THREADS
// and the agent order of labelled links, bound for the wrapper in
// ringflow/__init__.py, which converts the graphs and builds the tables.
//
// The engine runs with the GIL released; the calling thread takes it back
// every 50 ms to run Python's signal handlers (a Ctrl-C calls the job off and
// its KeyboardInterrupt is raised once the workers are joined) and to report
// the progress.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/commandline.h"
#include "control/libraryjob.h"
#include "network/network.h"
#include "platform/platform.h"
#include "workers/results.h"

namespace py = pybind11;
using namespace ringflow;

namespace {

using Int32Array = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using Int64Array = py::array_t<std::int64_t, py::array::c_style>;

// The worker count that RINGFLOW_THREADS gives, or `threads` when it is set;
// ValueError with the program's reason otherwise.
std::int32_t workercount(std::optional<std::int64_t> threads) {
    if (threads) {
        if (*threads < 1 || *threads > MAXTHREADS)
            throw py::value_error("threads is " + std::to_string(*threads) + "; it must be a whole number from 1 to " +
                                  std::to_string(MAXTHREADS) + ", or None for RINGFLOW_THREADS");
        return static_cast<std::int32_t>(*threads);
    }
    std::int32_t count = 1;
    std::string message;
    if (!readthreadcount(std::getenv("RINGFLOW_THREADS"), usableprocessors(), count, message)) {
        while (!message.empty() && message.back() == '\n') message.pop_back();
        throw py::value_error(message);
    }
    return count;
}

// The columns of the average lines of sources first .. first + count - 1, in
// the result file's order (every source at the first K, then at the next),
// one row of the array per column: AGENT (the agent's number), CLUSTERID,
// CLUSTERSIZE, AVGSD, K, AVGFLOW, NUMPOSFLOW, NUMFLOW1 .. NUMFLOW50.
Int64Array averagetable(const ResultStore& store, const std::vector<std::int32_t>& kvalues, std::int32_t first,
                        std::int32_t count) {
    constexpr py::ssize_t COLUMNS = 7 + NUMFLOWS;
    const auto rows = static_cast<py::ssize_t>(kvalues.size()) * count;
    Int64Array table({COLUMNS, rows});
    std::int64_t* out = table.mutable_data();
    py::ssize_t row = 0;
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(kvalues.size()); ++r) {
        for (std::int32_t q = first; q < first + count; ++q, ++row) {
            const AverageLine line = averageline(store, r, q);
            const std::int64_t head[7] = {q, store.clusters->clusterof[q], store.clusters->clustersize[q], line.distsum, kvalues[r],
                                          line.flowsum, line.posflow};
            for (py::ssize_t c = 0; c < 7; ++c) out[c * rows + row] = head[c];
            for (py::ssize_t d = 0; d < NUMFLOWS; ++d) out[(7 + d) * rows + row] = line.numflows[d];
        }
    }
    return table;
}

// Every flow of the job, flows[r * count * N + (q - first) * N + l] for the
// K index r, the source q and the partner l (0 where l is q), through `put`.
template <class Put>
void eachflow(const ResultStore& store, std::int32_t first, std::int32_t count, const Put& put) {
    const std::int32_t n = store.numagents;
    for (std::int32_t q = first; q < first + count; ++q) {
        auto large = store.largeflows[q].begin();
        for (std::int32_t r = 0; r < store.numks; ++r) {
            const std::uint8_t* flow = store.flows.get() + store.bilateralrow(r, q);
            for (std::int32_t l = 0; l < n; ++l) {
                if (l == q) continue;
                const std::uint8_t f = *flow++;
                put(r, q, l, f != ResultStore::LARGE ? f : (large++)->flow);
            }
        }
    }
}

// The flows as an array [K index, source - first, partner] of the smallest
// unsigned type that holds the largest of them.
py::array flowarray(const ResultStore& store, std::int32_t first, std::int32_t count) {
    std::int64_t largest = 0;
    for (std::int32_t q = first; q < first + count; ++q)
        for (const LargeFlow& f : store.largeflows[q]) largest = std::max<std::int64_t>(largest, f.flow);
    const std::vector<py::ssize_t> shape = {store.numks, count, store.numagents};
    const auto fill = [&](auto typed) {
        using T = decltype(typed);
        py::array_t<T> flows(shape);
        T* out = flows.mutable_data();
        std::memset(out, 0, static_cast<std::size_t>(flows.size()) * sizeof(T));
        const std::int64_t n = store.numagents;
        eachflow(store, first, count, [&](std::int32_t r, std::int32_t q, std::int32_t l, std::int32_t f) {
            out[(static_cast<std::int64_t>(r) * count + (q - first)) * n + l] = static_cast<T>(f);
        });
        return py::array(flows);
    };
    if (largest <= 0xFF) return fill(std::uint8_t{});
    if (largest <= 0xFFFF) return fill(std::uint16_t{});
    return fill(std::uint32_t{});
}

// The bilateral lines in the result file's order, one row of the array per
// column: AGENT1, AGENT2, K, FLOW.
Int64Array bilateraltable(const ResultStore& store, const std::vector<std::int32_t>& kvalues, std::int32_t first,
                          std::int32_t count) {
    const std::int64_t n = store.numagents;
    const auto rows = static_cast<py::ssize_t>(kvalues.size()) * count * (n - 1);
    Int64Array table({py::ssize_t{4}, rows});
    std::int64_t* out = table.mutable_data();
    eachflow(store, first, count, [&](std::int32_t r, std::int32_t q, std::int32_t l, std::int32_t f) {
        // Rows run by K index, then source, then partner.
        const std::int64_t row = (static_cast<std::int64_t>(r) * count + (q - first)) * (n - 1) + (l < q ? l : l - 1);
        out[row] = q;
        out[rows + row] = l;
        out[2 * rows + row] = kvalues[r];
        out[3 * rows + row] = f;
    });
    return table;
}

// The graph of the links (a[i], b[i]) between agents 0 .. numagents - 1.
Graph linkgraph(std::int32_t numagents, const std::int32_t* a, const std::int32_t* b, std::size_t numlinks) {
    std::vector<std::pair<std::int32_t, std::int32_t>> links(numlinks);
    for (std::size_t i = 0; i < numlinks; ++i) links[i] = {a[i], b[i]};
    return graphfromlinks(numagents, links);
}

void checklinks(std::int32_t numagents, const Int32Array& ends1, const Int32Array& ends2) {
    if (ends1.size() != ends2.size()) throw py::value_error("the two ends of the links differ in number");
    const std::int32_t* a = ends1.data();
    const std::int32_t* b = ends2.data();
    for (py::ssize_t i = 0; i < ends1.size(); ++i)
        if (a[i] < 0 || a[i] >= numagents || b[i] < 0 || b[i] >= numagents)
            throw py::value_error("a link names an agent beyond the network's " + std::to_string(numagents));
}

// The number of links of the graph that a job builds from the links (for
// timing that building on its own).
std::int64_t countlinks(std::int32_t numagents, Int32Array ends1, Int32Array ends2) {
    checklinks(numagents, ends1, ends2);
    const std::int32_t* a = ends1.data();
    const std::int32_t* b = ends2.data();
    const auto numlinks = static_cast<std::size_t>(ends1.size());
    py::gil_scoped_release released;
    return linkgraph(numagents, a, b, numlinks).numarcs() / 2;
}

// Runs one job on the graph of `numagents` agents and the links
// (ends1[i], ends2[i]); `watch(started)` is called about every 50 ms and may
// raise. Returns a dict: "table" (the result lines' columns) or, with
// asarray in bilateral mode, "flows"; and "clusterid", "clustersize" per
// agent.
py::dict runjob(std::int32_t numagents, Int32Array ends1, Int32Array ends2, std::vector<std::int32_t> kvalues,
                std::int32_t first, std::int32_t count, bool averagemode, std::optional<std::int64_t> threads,
                bool asarray, const std::function<void(std::int32_t)>& watch) {
    checklinks(numagents, ends1, ends2);
    LibraryJob job;
    job.first = first;
    job.count = count;
    job.averagemode = averagemode;
    job.numworkers = workercount(threads);
    const std::vector<std::int32_t> ks = kvalues;
    ResultStore store;
    Clusters clusters;
    std::optional<py::error_already_set> raised;
    LibraryJobEnd end = LibraryJobEnd::done;
    {
        const std::int32_t* a = ends1.data();
        const std::int32_t* b = ends2.data();
        const auto numlinks = static_cast<std::size_t>(ends1.size());
        py::gil_scoped_release released;
        end = runlibraryjob(linkgraph(numagents, a, b, numlinks), std::move(kvalues), job, [&](std::int32_t started) {
            py::gil_scoped_acquire held;
            try {
                if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                watch(started);
                return true;
            } catch (py::error_already_set& e) {
                raised.emplace(std::move(e));
                return false;
            }
        }, store, clusters);
    }
    if (raised) throw std::move(*raised);
    // A Ctrl-C in the last moments of the job is raised all the same.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (end == LibraryJobEnd::outofmemory) {
        PyErr_SetString(PyExc_MemoryError, "Not enough memory for the job.");
        throw py::error_already_set();
    }
    py::dict result;
    if (averagemode) result["table"] = averagetable(store, ks, first, count);
    else if (asarray) result["flows"] = flowarray(store, first, count);
    else result["table"] = bilateraltable(store, ks, first, count);
    result["clusterid"] = py::array_t<std::int32_t>(static_cast<py::ssize_t>(clusters.clusterof.size()), clusters.clusterof.data());
    result["clustersize"] = py::array_t<std::int32_t>(static_cast<py::ssize_t>(clusters.clustersize.size()), clusters.clustersize.data());
    return result;
}

}  // namespace

PYBIND11_MODULE(_ringflow, m) {
    m.doc() = "The engine of ringflow; use the functions of the package ringflow.";
    m.def("runjob", &runjob, py::arg("numagents"), py::arg("ends1"), py::arg("ends2"), py::arg("kvalues"),
          py::arg("first"), py::arg("count"), py::arg("averagemode"), py::arg("threads"), py::arg("asarray"),
          py::arg("watch"));
    m.def("countlinks", &countlinks, py::arg("numagents"), py::arg("ends1"), py::arg("ends2"));
    m.def("klistvalues", [](const std::string& line) { return klistvalues(line); });
    m.def("klistwarnings", [](const std::string& line, const std::string& name) { return klistlinewarnings(line, name); });
    m.def("labelorder", [](std::vector<std::string> labels) {
        return labelorder(std::move(labels));
    });
    m.def("workercount", &workercount, py::arg("threads") = std::nullopt);
}

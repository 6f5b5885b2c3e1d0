#!/usr/bin/python3
"""The Python module's cost around the engine, measured in one process.

  PYTHONPATH=build-python/python /usr/bin/python3 bench/pythonoverhead.py [--runs 5] [--threads 8]

1. Average mode on a random network of 20,000 agents and 60,000 links
   (degree 6) at K = 5, 10, ..., 30: the whole call ringflow.average(graph)
   against its parts, each the median of --runs runs taken in turn: the
   conversion of the networkx graph into links, the compiled run on those
   links (the graph built, the engine, the result lines copied out), the
   building of the graph from the links alone, and the DataFrame built from
   the result lines. The engine's own share is the run less the graph's
   building; the overhead is the rest of the call: (call - (run - graph)) /
   call, which counts the graph's building and the copy of the result lines
   against the module.
2. Building from a networkx graph of 1,000,000 links (200,000 agents): the
   conversion into links and the engine's graph built from them.
"""
import argparse
import statistics
import time

import networkx as nx
import numpy as np

import ringflow
from ringflow import _ringflow


def randomgraph(agents, links, seed):
    rng = np.random.default_rng(seed)
    graph = nx.Graph()
    graph.add_nodes_from(range(agents))
    while graph.number_of_edges() < links:
        ends = rng.integers(0, agents, size=(links - graph.number_of_edges(), 2))
        graph.add_edges_from(map(tuple, ends[ends[:, 0] != ends[:, 1]].tolist()))
    return graph


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def median(times):
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()

    graph = randomgraph(20000, 60000, 1)
    ks = list(range(5, 31, 5))
    ignore = lambda started: None
    parts = {"call": [], "convert in": [], "run": [], "graph": [], "frame out": []}
    for _ in range(args.runs):
        t, _table = timed(lambda: ringflow.average(graph, ks, threads=args.threads))
        parts["call"].append(t)
        t, network = timed(lambda: ringflow._network(graph, []))
        parts["convert in"].append(t)
        n = len(network.labels)
        t, result = timed(lambda: _ringflow.runjob(n, network.ends1, network.ends2, ks, 0, n, True, args.threads,
                                                   False, ignore))
        parts["run"].append(t)
        t, _ = timed(lambda: _ringflow.countlinks(n, network.ends1, network.ends2))
        parts["graph"].append(t)
        table = result["table"]
        t, _ = timed(lambda: ringflow._frame(table, ringflow.AVERAGE_COLUMNS, {}))
        parts["frame out"].append(t)
    m = {name: median(times) for name, times in parts.items()}
    engine = m["run"] - m["graph"]
    print("average mode, 20,000 agents, 60,000 links, K = 5..30, %d threads, median of %d runs:" %
          (args.threads, args.runs))
    for name in parts:
        print("  %-10s %8.3f s" % (name, m[name]))
    print("  overhead   %7.1f %%  ((call - (run - graph)) / call)" % (100 * (m["call"] - engine) / m["call"]))
    ownparts = m["convert in"] + m["graph"] + m["frame out"]
    print("  module's own parts (convert in + graph + frame out) %.3f s, %.1f %% of the call" %
          (ownparts, 100 * ownparts / m["call"]))

    big = randomgraph(200000, 1000000, 2)
    converts, builds = [], []
    for _ in range(args.runs):
        t, network = timed(lambda: ringflow._network(big, []))
        converts.append(t)
        t, links = timed(lambda: _ringflow.countlinks(len(network.labels), network.ends1, network.ends2))
        builds.append(t)
    print("building from networkx, 200,000 agents, %d links, median of %d runs:" % (links, args.runs))
    print("  conversion into links %6.3f s, graph %6.3f s, together %6.3f s" %
          (median(converts), median(builds), median([a + b for a, b in zip(converts, builds)])))


if __name__ == "__main__":
    main()

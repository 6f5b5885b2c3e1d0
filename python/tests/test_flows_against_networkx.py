# The flows agree with networkx's own computation on small graphs: for a
# source and K, the links whose threshold 5 x (hop distance of one end + hop
# distance of the other) is at most K, and networkx's local edge
# connectivity over them to every partner.
import networkx as nx
import numpy as np
import pytest
from networkx.algorithms.connectivity import local_edge_connectivity

import ringflow

GRAPHS = [
    ("karate", nx.karate_club_graph()),
    ("petersen", nx.petersen_graph()),
    ("grid", nx.grid_2d_graph(4, 5)),
    ("two parts", nx.disjoint_union(nx.complete_graph(5), nx.cycle_graph(6))),
    ("random", nx.gnm_random_graph(40, 90, seed=11)),
    ("lollipop", nx.lollipop_graph(6, 4)),
]
KS = [0, 5, 10, 15, 20, 30, 60]


def networkxflows(graph, ks):
    nodes = list(graph)
    flows = np.zeros((len(ks), len(nodes), len(nodes)), dtype=np.int64)
    for s, source in enumerate(nodes):
        distance = nx.single_source_shortest_path_length(graph, source)
        for r, k in enumerate(ks):
            open_links = nx.Graph()
            open_links.add_nodes_from(nodes)
            open_links.add_edges_from((u, v) for u, v in graph.edges()
                                      if u in distance and v in distance and 5 * (distance[u] + distance[v]) <= k)
            for p, partner in enumerate(nodes):
                if partner != source:
                    flows[r, s, p] = local_edge_connectivity(open_links, source, partner)
    return flows


@pytest.mark.parametrize("name,graph", GRAPHS, ids=[name for name, _ in GRAPHS])
def test_flows_equal_networkx(name, graph):
    assert np.array_equal(ringflow.bilateral(graph, KS, as_array=True), networkxflows(graph, KS))


@pytest.mark.parametrize("name,graph", GRAPHS, ids=[name for name, _ in GRAPHS])
def test_average_sums_equal_networkx(name, graph):
    flows = networkxflows(graph, KS)
    table = ringflow.average(graph, KS, means=True)
    nodes = list(graph)
    n = len(nodes)
    components = {v: frozenset(c) for c in nx.connected_components(graph) for v in c}
    for r, k in enumerate(KS):
        lines = table[table.K == k]
        assert list(lines.AGENT) == nodes
        assert np.array_equal(lines.AVGFLOW.to_numpy(), flows[r].sum(axis=1))
        assert np.array_equal(lines.NUMPOSFLOW.to_numpy(), (flows[r] > 0).sum(axis=1))
        for d in (1, 2, 3):
            assert np.array_equal(lines["NUMFLOW%d" % d].to_numpy(), (flows[r] == d).sum(axis=1))
        size = np.array([len(components[v]) for v in nodes])
        assert np.array_equal(lines.CLUSTERSIZE.to_numpy(), size)
        distsum = np.array([sum(nx.single_source_shortest_path_length(graph, v).values()) for v in nodes])
        assert np.array_equal(lines.AVGSD.to_numpy(), distsum)
        with np.errstate(invalid="ignore"):  # 0 / 0 for an agent alone: NaN
            meanflow, meansd = flows[r].sum(axis=1) / (size - 1), distsum / (size - 1)
        assert np.allclose(lines.MEANFLOW.to_numpy(), meanflow, equal_nan=True)
        assert np.allclose(lines.MEANSD.to_numpy(), meansd, equal_nan=True)
    assert n == len(table) // len(KS)

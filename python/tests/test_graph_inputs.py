# Every form of graph gives the same table, agents in the graph's own order
# (networkx and igraph node order, array index) or, for label pairs, in the
# order of the edge-list files: by value when every label is a whole number,
# else by bytes. AGENT holds the graph's own labels; nodes= adds agents
# without links.
import networkx as nx
import numpy as np
import pandas as pd
import pytest
import scipy.sparse

import ringflow
from conftest import randommatrix

KS = [5, 10, 15, 30]


def test_every_form_gives_the_same_table():
    matrix = randommatrix(30, 4, 21)
    matrix[29, :] = matrix[:, 29] = 0  # an agent without links
    graph = nx.from_numpy_array(matrix)
    rows, cols = np.nonzero(np.triu(matrix, 1))
    pairs = np.column_stack([rows, cols])
    want = ringflow.average(matrix, KS)
    for form in (graph, scipy.sparse.csr_matrix(matrix), scipy.sparse.coo_array(matrix), matrix.astype(bool),
                 matrix.astype(float)):
        pd.testing.assert_frame_equal(ringflow.average(form, KS), want)
    pd.testing.assert_frame_equal(ringflow.average(pairs, KS, nodes=[29]), want)
    pd.testing.assert_frame_equal(ringflow.average([tuple(p) for p in pairs.tolist()], KS, nodes=[29]), want)


def test_igraph_graph():
    igraph = pytest.importorskip("igraph")
    matrix = randommatrix(25, 3, 22)
    graph = igraph.Graph.Adjacency(matrix.tolist(), mode="undirected")
    pd.testing.assert_frame_equal(ringflow.average(graph, KS), ringflow.average(matrix, KS))


def test_networkx_labels_in_node_order():
    graph = nx.Graph()
    graph.add_edges_from([("x", "y"), ("y", "z"), ("z", "x"), ("z", "w")])
    graph.add_node("alone")
    table = ringflow.average(graph, [10], nodes=["more"])
    assert list(table.AGENT) == ["x", "y", "z", "w", "alone", "more"]
    assert list(table.CLUSTERSIZE) == [4, 4, 4, 4, 1, 1]
    # At K = 10 x reaches y and z by two paths each (y-z opens at 10), w by
    # none (z-w opens at 15); z reaches x and y by two, w by one.
    assert list(table.AVGFLOW) == [4, 4, 5, 1, 0, 0]
    flows = ringflow.bilateral(graph, [10, 15])
    xtow = flows[(flows.AGENT1 == "x") & (flows.AGENT2 == "w")]
    assert list(xtow.K) == [10, 15] and list(xtow.FLOW) == [0, 1]


@pytest.mark.parametrize("pairs,order", [
    ([(10, 2), (2, -1)], [-1, 2, 10]),
    ([("10", "9"), ("9", "-3")], ["-3", "9", "10"]),
    ([("b", "a"), ("10", "9"), ("9", "a")], ["10", "9", "a", "b"]),
    ([("7", "007"), ("7", "8")], ["007", "7", "8"]),
    ([("12345678901234567890123", "5"), ("-99999999999999999999999", "5")],
     ["-99999999999999999999999", "5", "12345678901234567890123"]),
    (np.array([[3, 1], [1, 2], [2, 3]]), [1, 2, 3]),
    (np.array([["b", "c"], ["a", "b"]]), ["a", "b", "c"]),  # two pairs of text: not a matrix
])
def test_label_pair_order(pairs, order):
    table = ringflow.average(pairs, [5])
    assert list(table.AGENT) == order
    assert [type(label) for label in table.AGENT] == [type(label) for label in order]


def test_first_and_count_in_agent_order():
    table = ringflow.average([(30, 20), (20, 10)], [5, 10], first=1, count=2)
    assert list(table.AGENT) == [20, 30, 20, 30]
    assert list(table.K) == [5, 5, 10, 10]
    assert list(table.AVGFLOW) == [2, 1, 2, 1]


def test_means_beside_the_sums(monkeypatch):
    graph = nx.Graph([(0, 1), (1, 2)])
    graph.add_node(3)
    table = ringflow.average(graph, [5], means=True)
    names = list(table.columns)
    assert names[3:7] == ["AVGSD", "MEANSD", "K", "AVGFLOW"] and names[7] == "MEANFLOW" and len(names) == 59
    # Agent 1 reaches 0 and 2 at one hop each; agent 0 reaches 1 at 1, 2 at 2.
    assert list(table.MEANSD[:3]) == [1.5, 1.0, 1.5] and list(table.MEANFLOW[:3]) == [0.5, 1.0, 0.5]
    assert np.isnan(table.MEANSD[3]) and np.isnan(table.MEANFLOW[3])
    monkeypatch.setattr(ringflow, "_pandas", None)
    assert list(ringflow.average(graph, [5], means=True)) == names


def test_networkx_integer_labels_out_of_order():
    matrix = randommatrix(20, 4, 23)
    order = np.random.default_rng(5).permutation(20) * 7 + 100
    graph = nx.Graph()
    graph.add_nodes_from(order.tolist())
    rows, cols = np.nonzero(np.triu(matrix, 1))
    graph.add_edges_from(zip(order[rows].tolist(), order[cols].tolist()))
    table = ringflow.average(graph, KS)
    want = ringflow.average(matrix, KS)
    assert list(table.AGENT) == order.tolist() * len(KS)
    pd.testing.assert_frame_equal(table.drop(columns="AGENT"), want.drop(columns="AGENT"))

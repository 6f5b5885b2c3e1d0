# What the module refuses and what it warns of: ValueError with a one-line
# reason for graphs it cannot take and for ranges and thread counts out of
# bounds; the K list's warnings as Python warnings; MemoryError where the
# program says "Not enough memory".
import warnings

import networkx as nx
import numpy as np
import pytest
import scipy.sparse

import ringflow

TRIANGLE = [(0, 1), (1, 2), (2, 0)]

REFUSED = [
    # graph, keyword arguments, words of the reason
    (nx.DiGraph([(0, 1)]), {}, "directed"),
    (nx.MultiGraph([(0, 1), (0, 1)]), {}, "multigraph"),
    (np.zeros((3, 4), dtype=int), {}, "not square"),
    (np.zeros((2, 3, 3), dtype=int), {}, "not square"),
    (scipy.sparse.csr_matrix((3, 5)), {}, "not square"),
    (np.array([[0, 2], [2, 0]]), {}, "other than 0 and 1"),
    (np.array([[0, 1], [0, 0]]), {}, "not symmetric"),
    (scipy.sparse.csr_matrix(np.array([[0, 1], [0, 0]])), {}, "not symmetric"),
    (scipy.sparse.csr_matrix(np.array([[0, -1], [-1, 0]])), {}, "other than 0 and 1"),
    ([(0, 1, 2)], {}, "not 2"),
    (np.zeros((4, 3), dtype=object), {}, "neither"),
    ("0,1", {}, "a graph must be"),
    (TRIANGLE, {"first": -1}, "first is -1"),
    (TRIANGLE, {"count": -2}, "count is -2"),
    (TRIANGLE, {"first": 2, "count": 2}, "the network has 3 agents"),
    (TRIANGLE, {"threads": 0}, "threads is 0"),
    (TRIANGLE, {"threads": 5000}, "threads is 5000"),
    (TRIANGLE, {"nodes": [-1]}, None),
]


@pytest.mark.parametrize("graph,keywords,reason", REFUSED)
@pytest.mark.parametrize("call", [ringflow.average, ringflow.bilateral])
def test_refused_with_a_reason(call, graph, keywords, reason):
    if reason is None:  # a label pair graph takes any label: -1 is one more agent
        assert len(call(graph, [5], **keywords)) > 0
        return
    with pytest.raises(ValueError) as raised:
        call(graph, [5], **keywords)
    message = str(raised.value)
    assert reason in message and "\n" not in message


def test_nodes_of_a_matrix_must_not_be_negative():
    with pytest.raises(ValueError, match="negative"):
        ringflow.average(np.zeros((3, 3), dtype=int), [5], nodes=[-1])


def test_ks_string_refused():
    with pytest.raises(ValueError, match="not a string"):
        ringflow.average(TRIANGLE, "5,10")


def test_bad_thread_variable(monkeypatch):
    monkeypatch.setenv("RINGFLOW_THREADS", "many")
    with pytest.raises(ValueError, match="RINGFLOW_THREADS is \"many\""):
        ringflow.average(TRIANGLE, [5])
    assert len(ringflow.average(TRIANGLE, [5], threads=2)) == 3


@pytest.mark.parametrize("ks,read,warned", [
    ([5, 10], [5, 10], []),
    ([2.5, 10], [2, 10], ['ks, field 1: "2.5" is not a whole number and is read as 2.']),
    ([5, 2 ** 40], [5, 2147483647], ['ks, field 2: "1099511627776" lies beyond the signed 32-bit range']),
    ([], [], ["ks holds no K value on its first line"]),
    ((k for k in (15, 5)), [15, 5], []),
    (np.array([5, 20], dtype=np.int64), [5, 20], []),
])
def test_k_values_and_their_warnings(ks, read, warned):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        table = ringflow.average(TRIANGLE, ks)
    messages = [str(w.message) for w in caught]
    assert len(messages) == len(warned)
    for message, words in zip(messages, warned):
        assert message.startswith(words)
    assert list(table.K.unique()) == read


def test_memory_error_where_the_program_runs_out_of_memory():
    # The bilateral store of 300,000 agents at 1,000 K values: 9 x 10^13 bytes.
    with pytest.raises(MemoryError, match="Not enough memory"):
        ringflow.bilateral(np.zeros((0, 2), dtype=np.int64), range(1000), nodes=range(300000), count=1)
    assert len(ringflow.average(TRIANGLE, [5])) == 3  # still usable


def test_empty_range_and_empty_graph():
    assert len(ringflow.average(TRIANGLE, [5], first=3)) == 0
    assert list(ringflow.average(TRIANGLE, [5], count=0).columns) == ringflow.AVERAGE_COLUMNS
    assert ringflow.bilateral(TRIANGLE, [5, 10], count=0, as_array=True).shape == (2, 0, 3)
    assert len(ringflow.bilateral(nx.Graph(), [5])) == 0

"""ringflow from Python: the maximum flows over the links that K opens
around each source agent of a network, computed by ringflow's own engine in
this process.

    import networkx as nx, ringflow
    table = ringflow.average(nx.karate_club_graph(), [1, 2, 3])

``average`` answers with the columns of a result file in average mode,
``bilateral`` with those of bilateral mode (or an array of the flows). A
graph is a networkx graph, an igraph graph, a scipy sparse matrix, a square
numpy 0/1 array, or an (m, 2) array or list of label pairs; ``nodes=`` adds
agents that have no link. This wrapper only converts the graph and builds the
tables: every number comes from the engine.
"""

import itertools
import sys
import warnings

import numpy as np

from . import _ringflow

__all__ = ["average", "bilateral", "AVERAGE_COLUMNS", "BILATERAL_COLUMNS"]

AVERAGE_COLUMNS = ["AGENT", "CLUSTERID", "CLUSTERSIZE", "AVGSD", "K", "AVGFLOW", "NUMPOSFLOW"] + [
    "NUMFLOW%d" % d for d in range(1, 51)
]
BILATERAL_COLUMNS = ["AGENT1", "AGENT2", "K", "FLOW"]

try:
    import pandas as _pandas
except ImportError:  # dicts of numpy arrays instead of DataFrames
    _pandas = None


# ---- graphs ----

class _Network:
    """The agents in order (their labels) and the links as agent numbers."""

    def __init__(self, labels, ends1, ends2):
        self.labels = labels
        self.ends1 = np.ascontiguousarray(ends1, dtype=np.int32)
        self.ends2 = np.ascontiguousarray(ends2, dtype=np.int32)


def _fromnetworkx(graph, nodes):
    if graph.is_directed():
        raise ValueError("the graph is directed; ringflow takes undirected links only")
    if graph.is_multigraph():
        raise ValueError("the graph is a multigraph; ringflow takes at most one link between two agents")
    labels = list(graph)
    known = set(labels)
    labels += [label for label in dict.fromkeys(nodes) if label not in known]
    # Each agent's neighbours, every link seen from both ends; the link is
    # taken once, from the end that comes first.
    adjacency = [neighbours for _, neighbours in graph.adjacency()]
    degrees = np.fromiter(map(len, adjacency), dtype=np.int64, count=len(adjacency))
    neighbours = itertools.chain.from_iterable(adjacency)
    total = int(degrees.sum())
    ends1 = np.repeat(np.arange(len(adjacency), dtype=np.int32), degrees)
    ends2 = _agentnumbers(labels, neighbours, total)
    upper = ends1 < ends2
    return _Network(labels, ends1[upper], ends2[upper])


def _agentnumbers(labels, found, total):
    """The agent numbers of `total` labels given by the iterable `found`."""
    if labels == list(range(len(labels))):
        return np.fromiter(found, dtype=np.int32, count=total)
    if all(type(label) is int for label in labels):
        values = np.array(labels, dtype=np.int64)
        order = np.argsort(values, kind="stable")
        found = np.fromiter(found, dtype=np.int64, count=total)
        return order[np.searchsorted(values[order], found)].astype(np.int32)
    index = {label: i for i, label in enumerate(labels)}
    return np.fromiter(map(index.__getitem__, found), dtype=np.int32, count=total)


def _fromigraph(graph, nodes):
    if graph.is_directed():
        raise ValueError("the graph is directed; ringflow takes undirected links only")
    if graph.has_multiple():
        raise ValueError("the graph is a multigraph; ringflow takes at most one link between two agents")
    labels = list(range(graph.vcount()))
    ends = np.array(graph.get_edgelist(), dtype=np.int32).reshape(-1, 2)
    return _withindexnodes(labels, ends[:, 0], ends[:, 1], nodes)


def _withindexnodes(labels, ends1, ends2, nodes):
    """Agents numbered 0 .. n - 1 and `nodes`, which add the numbers beyond."""
    n = len(labels)
    extra = sorted({int(v) for v in nodes if int(v) >= n})
    if any(int(v) < 0 for v in nodes):
        raise ValueError("nodes holds a negative agent number")
    if extra:
        labels = list(range(extra[-1] + 1))
    return _Network(labels, ends1, ends2)


def _fromsquare(matrix, nodes, what):
    if matrix.ndim != 2 or matrix.shape[0] != matrix.shape[1]:
        raise ValueError("the %s is %s, not square" % (what, "x".join(str(s) for s in matrix.shape)))
    return matrix.shape[0]


def _fromsparse(matrix, nodes):
    n = _fromsquare(matrix, nodes, "sparse matrix")
    coo = matrix.tocoo()
    data = np.asarray(coo.data)
    if data.size and (data.min() < 0 or data.max() > 1 or not np.all(data == np.round(data))):
        raise ValueError("the sparse matrix holds entries other than 0 and 1")
    keep = data != 0
    rows, cols = coo.row[keep], coo.col[keep]
    _checksymmetric(n, rows, cols, "sparse matrix")
    upper = rows < cols
    return _withindexnodes(list(range(n)), rows[upper], cols[upper], nodes)


def _fromdense(matrix, nodes):
    n = _fromsquare(matrix, nodes, "array")
    if matrix.size and not np.isin(matrix, (0, 1)).all():
        raise ValueError("the array holds entries other than 0 and 1")
    if not np.array_equal(matrix, matrix.T):
        raise ValueError("the array is not symmetric: a link must be listed by both its agents")
    rows, cols = np.nonzero(np.triu(matrix, 1))
    return _withindexnodes(list(range(n)), rows, cols, nodes)


def _checksymmetric(n, rows, cols, what):
    forward = np.unique(rows.astype(np.int64) * n + cols)
    backward = np.unique(cols.astype(np.int64) * n + rows)
    if not np.array_equal(forward, backward):
        raise ValueError("the %s is not symmetric: a link must be listed by both its agents" % what)


def _fromlabelpairs(pairs, nodes):
    """Links between labels: the agents in the order of the edge-list files."""
    if isinstance(pairs, np.ndarray):
        if pairs.ndim != 2 or pairs.shape[1] != 2:
            raise ValueError("an array of label pairs must be (m, 2), not %s" % "x".join(str(s) for s in pairs.shape))
        flat = pairs.ravel().tolist()
    else:
        flat = []
        for pair in pairs:
            if len(pair) != 2:
                raise ValueError("a label pair holds %d labels, not 2" % len(pair))
            flat.extend(pair)
    # Each label by its text, as an edge-list file holds it.
    bytext = {}
    for label in list(flat) + list(nodes):
        text = str(label)
        if bytext.setdefault(text, label) != label and not _samelabel(bytext[text], label):
            raise ValueError("the labels %r and %r are written alike" % (bytext[text], label))
    order = _ringflow.labelorder(list(bytext))
    index = {text: i for i, text in enumerate(order)}
    ends = np.fromiter((index[str(label)] for label in flat), dtype=np.int32, count=len(flat))
    return _Network([bytext[text] for text in order], ends[0::2], ends[1::2])


def _samelabel(a, b):
    try:
        return bool(a == b)
    except Exception:
        return False


def _network(graph, nodes):
    nodes = list(nodes) if nodes is not None else []
    module = type(graph).__module__ or ""
    if module.startswith("networkx"):
        return _fromnetworkx(graph, nodes)
    if module.startswith("igraph"):
        return _fromigraph(graph, nodes)
    if module.startswith("scipy.sparse"):
        return _fromsparse(graph, nodes)
    if isinstance(graph, np.ndarray):
        # Labels that are not numbers are pairs; a numeric 2 x 2 array is a matrix.
        numeric = graph.dtype.kind in "biuf"
        if graph.ndim == 2 and graph.shape[1] == 2 and (graph.shape[0] != 2 or not numeric):
            return _fromlabelpairs(graph, nodes)
        if not numeric:
            raise ValueError("an array of %s is neither a 0/1 matrix nor (m, 2) label pairs" % graph.dtype)
        return _fromdense(graph, nodes)
    if isinstance(graph, (list, tuple)):
        return _fromlabelpairs(graph, nodes)
    raise ValueError("a graph must be a networkx or igraph graph, a scipy sparse matrix, a square numpy array "
                     "or label pairs, not %s" % type(graph).__name__)


# ---- K values, range, progress ----

def _kvalues(ks):
    """The K values as the program reads a K list line, with its warnings."""
    if isinstance(ks, (str, bytes)):
        raise ValueError("ks must be an iterable of integers, not a string")
    line = ",".join(str(k) for k in ks)
    for warning in _ringflow.klistwarnings(line, "ks"):
        warnings.warn(warning[len("Warning: "):] if warning.startswith("Warning: ") else warning, stacklevel=3)
    return _ringflow.klistvalues(line)


def _range(first, count, numagents):
    if first < 0:
        raise ValueError("first is %d; it must not be negative" % first)
    if count is None:
        count = max(numagents - first, 0)
    if count < 0:
        raise ValueError("count is %d; it must not be negative" % count)
    if first + count > numagents:
        raise ValueError("first + count is %d; the network has %d agents" % (first + count, numagents))
    return int(first), int(count)


class _Progress:
    """The rows started, on standard error: a tqdm bar when tqdm is installed,
    else one line rewritten in place."""

    def __init__(self, total, shown):
        self.total, self.shown, self.done, self.bar = total, shown, 0, None
        if shown:
            try:
                from tqdm import tqdm
                self.bar = tqdm(total=total, unit="agent", file=sys.stderr)
            except ImportError:
                pass

    def __call__(self, started):
        if not self.shown or started <= self.done:
            return
        if self.bar is not None:
            self.bar.update(started - self.done)
        else:
            sys.stderr.write("\r%4.2f percent of job done" % (started * 100.0 / max(self.total, 1)))
            sys.stderr.flush()
        self.done = started

    def close(self):
        if not self.shown:
            return
        self(self.total)
        if self.bar is not None:
            self.bar.close()
        else:
            sys.stderr.write("\n")


def _run(graph, ks, first, count, threads, progress, nodes, averagemode, asarray):
    network = _network(graph, nodes)
    kvalues = _kvalues(ks)
    n = len(network.labels)
    first, count = _range(first, count, n)
    shown = _Progress(count, progress)
    try:
        if count == 0:
            _ringflow.workercount(threads)
            return network, kvalues, first, count, None
        result = _ringflow.runjob(n, network.ends1, network.ends2, kvalues, first, count, averagemode, threads,
                                  asarray, shown)
    finally:
        shown.close()
    return network, kvalues, first, count, result


def _labelled(labels, numbers):
    """The labels of agents given by number, as a numpy array; None when the
    labels are the numbers themselves."""
    if labels == list(range(len(labels))):
        return None
    table = np.empty(len(labels), dtype=object)
    table[:] = labels
    return table[numbers]


def _frame(table, names, labelled):
    """The columns of `table` (one row per column) under `names`, those in
    `labelled` replaced by the agents' labels; a DataFrame with pandas, a
    dict of arrays without."""
    if _pandas is not None:
        frame = _pandas.DataFrame(table.T, columns=names, copy=False)
        for name, values in labelled.items():
            if values is not None:
                frame[name] = values
        return frame
    columns = {name: table[c] for c, name in enumerate(names)}
    columns.update((name, values) for name, values in labelled.items() if values is not None)
    return columns


# ---- the calls ----

def average(graph, ks, *, first=0, count=None, threads=None, progress=False, nodes=None, means=False):
    """Average mode: per source agent and K value, the sums of the hop
    distances and flows to its partners and the number of partners at each
    flow, in the 57 columns of a result file (AGENT holding the graph's own
    labels), one line per source at the first K value, then the next.

    ks: the K values; first, count: the sources, counted in the graph's
    agent order; threads: worker threads (None: as RINGFLOW_THREADS); nodes:
    agents without links; means=True adds MEANSD and MEANFLOW, the sums
    divided by the other agents of the cluster (NaN for an agent alone)."""
    network, kvalues, first, count, result = _run(graph, ks, first, count, threads, progress, nodes, True, False)
    table = result["table"] if result is not None else np.zeros((len(AVERAGE_COLUMNS), 0), dtype=np.int64)
    frame = _frame(table, AVERAGE_COLUMNS, {"AGENT": _labelled(network.labels, table[0])})
    if means:
        others = (table[2] - 1).astype(np.float64)
        others[others == 0] = np.nan
        meansd, meanflow = table[3] / others, table[5] / others
        if _pandas is not None:
            frame.insert(AVERAGE_COLUMNS.index("AVGSD") + 1, "MEANSD", meansd)
            frame.insert(AVERAGE_COLUMNS.index("AVGFLOW") + 2, "MEANFLOW", meanflow)
        else:
            columns = {}
            for name, values in frame.items():
                columns[name] = values
                if name in ("AVGSD", "AVGFLOW"):
                    columns["MEAN" + name[3:]] = meansd if name == "AVGSD" else meanflow
            frame = columns
    return frame


def bilateral(graph, ks, *, first=0, count=None, threads=None, progress=False, nodes=None, as_array=False):
    """Bilateral mode: the flow from every source agent to every partner at
    every K value, as the columns AGENT1, AGENT2, K, FLOW of a result file
    (the agents by the graph's own labels), or with as_array=True as a numpy
    array flows[k, source, partner] (source counted from `first`, the diagonal
    0) of the smallest unsigned type that holds the flows."""
    network, kvalues, first, count, result = _run(graph, ks, first, count, threads, progress, nodes, False,
                                                  as_array)
    n = len(network.labels)
    if as_array:
        return result["flows"] if result is not None else np.zeros((len(kvalues), 0, n), dtype=np.uint8)
    table = result["table"] if result is not None else np.zeros((4, 0), dtype=np.int64)
    return _frame(table, BILATERAL_COLUMNS, {"AGENT1": _labelled(network.labels, table[0]),
                                             "AGENT2": _labelled(network.labels, table[1])})

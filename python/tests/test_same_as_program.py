# The module's tables equal the program's result files, read by
# pandas.read_csv, column for column: the bundled examples, the networks of
# the test data, the benchmarks (wormnet and the generator's kinds) and
# random networks, in both modes and over ranges.
import subprocess

import numpy as np
import pandas as pd
import pytest

import ringflow
from conftest import ROOT, programpath, randommatrix, readmatrix

EXAMPLES = [
    # matrix file, K values, average mode, first, count
    ("examples/karate.csv", [5, 10, 15, 20, 1000], True, 0, -1),
    ("examples/karate.csv", [5, 10, 15, 20, 1000], True, 0, 10),
    ("examples/bilateral/sixagents.csv", [5, 15, 30], False, 0, 1),
    ("examples/bilateral/sixagents.csv", [5, 15, 30], False, 0, -1),
    ("tests/data/lesmis.csv", [5, 10, 20, 40], True, 0, -1),
    ("tests/data/hartford.csv", [5, 10, 15, 30, 60], True, 0, -1),
    ("tests/data/hartford.csv", [10, 30], False, 100, 50),
]

RANDOM = [
    # agents, degree, seed, K values, average mode, first, count
    (60, 4, 1, [5, 10, 15, 20, 25], True, 0, -1),
    (60, 4, 2, [5, 10, 15, 20, 25], False, 0, -1),
    (200, 6, 3, [0, 5, 12, 30, 100, -3, 7, 7], True, 17, 120),
    (150, 1.2, 4, [5, 15, 45], False, 140, 10),  # many clusters and agents alone
    (80, 20, 5, [5, 10, 20, 300], True, 0, -1),   # flows beyond 50
]


def expected(runprogram, matrix, ks, averagemode, first, count):
    return runprogram(matrix, ks, averagemode, first, count)


def computed(matrix, ks, averagemode, first, count):
    count = None if count == -1 else count
    call = ringflow.average if averagemode else ringflow.bilateral
    return call(matrix, ks, first=first, count=count, threads=3)


@pytest.mark.parametrize("path,ks,averagemode,first,count", EXAMPLES)
def test_examples_and_data(runprogram, path, ks, averagemode, first, count):
    matrix = readmatrix(ROOT / path)
    pd.testing.assert_frame_equal(computed(matrix, ks, averagemode, first, count),
                                  expected(runprogram, matrix, ks, averagemode, first, count))


@pytest.mark.parametrize("n,degree,seed,ks,averagemode,first,count", RANDOM)
def test_random_networks(runprogram, n, degree, seed, ks, averagemode, first, count):
    matrix = randommatrix(n, degree, seed)
    pd.testing.assert_frame_equal(computed(matrix, ks, averagemode, first, count),
                                  expected(runprogram, matrix, ks, averagemode, first, count))


def test_flow_array_holds_the_bilateral_lines(runprogram):
    matrix = randommatrix(50, 5, 7)
    ks = [5, 10, 20]
    lines = expected(runprogram, matrix, ks, False, 10, 20)
    flows = ringflow.bilateral(matrix, ks, first=10, count=20, as_array=True)
    assert flows.shape == (3, 20, 50) and flows.dtype == np.uint8
    kindex = {k: r for r, k in enumerate(ks)}
    got = flows[lines.K.map(kindex).to_numpy(), lines.AGENT1.to_numpy() - 10, lines.AGENT2.to_numpy()]
    assert np.array_equal(got, lines.FLOW.to_numpy())
    assert not flows[:, np.arange(20), np.arange(10, 30)].any()  # source to itself


def test_flows_beyond_a_byte(runprogram):
    # The complete network of 300 agents: at K = 10 every partner is reached
    # by 299 paths, more than the store's byte holds.
    matrix = np.ones((300, 300), dtype=np.int8) - np.eye(300, dtype=np.int8)
    ks = [5, 10]
    pd.testing.assert_frame_equal(computed(matrix, ks, False, 3, 2), expected(runprogram, matrix, ks, False, 3, 2))
    flows = ringflow.bilateral(matrix, ks, first=3, count=2, as_array=True)
    assert flows.dtype == np.uint16
    assert flows[1, 0, 0] == 299 and flows[1, 0, 3] == 0 and flows[0, 1, 0] == 1


def test_wormnet_average(runprogram):
    path = ROOT / "bench" / "data" / "wormnet.csv"
    if not path.exists():
        pytest.skip("bench/data/wormnet.csv is not in this tree")
    matrix = readmatrix(path)
    ks = [5, 10, 15]
    pd.testing.assert_frame_equal(computed(matrix, ks, True, 0, 300), expected(runprogram, matrix, ks, True, 0, 300))


BENCH_KINDS = [
    # kind, agents, degree, seed, K values, average mode
    ("random", 400, 6, 1, [5, 10, 15, 20], True),
    ("pa", 400, 6, 2, [5, 10, 15, 20], True),
    ("smallworld", 400, 6, 3, [5, 10, 15, 20], True),
    ("pa", 120, 8, 4, [5, 15, 25], False),
    ("smallworld", 120, 4, 5, [5, 15, 25], False),
]


@pytest.mark.parametrize("kind,n,degree,seed,ks,averagemode", BENCH_KINDS)
def test_bench_generator_networks(runprogram, tmp_path, kind, n, degree, seed, ks, averagemode):
    # The networks of the benchmarks, written by their generator.
    generator = programpath().parent / "bench" / "gengraph"
    if not generator.exists():
        pytest.skip("the benchmark generator is not built at %s" % generator)
    path = tmp_path / "generated.csv"
    subprocess.run([str(generator), kind, str(n), str(degree), str(seed), str(path)], check=True)
    matrix = readmatrix(path)
    pd.testing.assert_frame_equal(computed(matrix, ks, averagemode, 0, -1),
                                  expected(runprogram, matrix, ks, averagemode, 0, -1))

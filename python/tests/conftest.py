# What the tests of the Python module share: the program built beside the
# module, a run of it on a matrix in a scratch folder read back with pandas,
# and random networks.
import os
import pathlib
import subprocess

import numpy as np
import pandas as pd
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def programpath():
    path = os.environ.get("RINGFLOW_PROGRAM")
    if path:
        return pathlib.Path(path)
    return ROOT / "build" / "ringflow"


@pytest.fixture
def runprogram(tmp_path):
    """runprogram(matrix, ks, averagemode, first=0, count=-1): the program's
    result file for the 0/1 matrix, read by pandas.read_csv."""
    program = programpath()
    if not program.exists():
        pytest.skip("the program is not built at %s (set RINGFLOW_PROGRAM)" % program)

    def run(matrix, ks, averagemode, first=0, count=-1):
        lines = "\n".join(",".join(str(int(v)) for v in row) for row in matrix)
        (tmp_path / "network.csv").write_text(lines + "\n")
        (tmp_path / "klist.csv").write_text(",".join(str(k) for k in ks) + "\n")
        (tmp_path / "joblist.csv").write_text(
            "1\n%d\nnetwork.csv,results.csv,%d,%d\n" % (1 if averagemode else 0, first, count))
        env = dict(os.environ, RINGFLOW_THREADS="2")
        subprocess.run([str(program)], cwd=tmp_path, env=env, check=True, stdout=subprocess.DEVNULL)
        return pd.read_csv(tmp_path / "results.csv")

    return run


def randommatrix(n, degree, seed):
    """A symmetric 0/1 matrix of n agents with about n * degree / 2 links."""
    rng = np.random.default_rng(seed)
    upper = np.triu(rng.random((n, n)) < degree / max(n - 1, 1), 1)
    return (upper | upper.T).astype(np.int8)


def readmatrix(path):
    return np.loadtxt(path, delimiter=",", dtype=np.int8, ndmin=2)

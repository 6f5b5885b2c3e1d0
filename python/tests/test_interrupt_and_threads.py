# The engine runs with the GIL released; Ctrl-C stops it within a second
# and raises KeyboardInterrupt, leaving the process usable; the progress is
# shown on standard error only when asked for.
import os
import signal
import subprocess
import sys
import threading
import time

import networkx as nx
import pytest

import ringflow

KS = list(range(5, 200, 5))


@pytest.fixture(scope="module")
def large():
    """A network on which average mode runs for many seconds."""
    return nx.gnm_random_graph(20000, 60000, seed=3)


def test_ctrl_c_from_a_thread(large):
    sent = []

    def interrupt():
        time.sleep(0.5)
        sent.append(time.monotonic())
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        ringflow.average(large, KS, threads=2)
    stopped = time.monotonic()
    sender.join()
    assert stopped - sent[0] < 1.0
    assert len(ringflow.average(nx.path_graph(4), [5, 10])) == 8


SCRIPT = r"""
import sys, networkx as nx, ringflow
graph = nx.gnm_random_graph(20000, 60000, seed=3)
print("running", flush=True)
try:
    ringflow.average(graph, list(range(5, 200, 5)), threads=2)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print(len(ringflow.average(nx.path_graph(4), [5])), flush=True)
"""


def test_ctrl_c_to_a_process():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", SCRIPT], stdout=subprocess.PIPE, text=True, env=env)
    assert child.stdout.readline() == "running\n"
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    assert child.stdout.readline() == "interrupted\n"
    assert time.monotonic() - sent < 1.0
    assert child.stdout.readline() == "4\n"
    assert child.wait(timeout=30) == 0


def test_gil_released_while_the_engine_runs(large):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        ringflow.average(large, [5, 10], count=2000, threads=1)
    finally:
        stop.set()
        counter.join()
    # The counter ran beside the engine: a held GIL would allow a tick only
    # every 50 ms.
    assert len(ticks) > 50


def test_progress_on_standard_error_only_when_asked(capfd):
    ringflow.average(nx.path_graph(50), [5])
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    ringflow.average(nx.path_graph(50), [5], progress=True)
    out, err = capfd.readouterr()
    assert out == "" and "50" in err


def test_progress_line_without_tqdm(capfd, monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    ringflow.average(nx.path_graph(50), [5], progress=True)
    out, err = capfd.readouterr()
    assert out == "" and err.endswith("100.00 percent of job done\n")


def test_dicts_of_arrays_without_pandas(monkeypatch):
    monkeypatch.setattr(ringflow, "_pandas", None)
    table = ringflow.average(nx.path_graph(3), [5])
    assert isinstance(table, dict) and list(table) == ringflow.AVERAGE_COLUMNS
    assert table["AVGFLOW"].tolist() == [1, 2, 1]
    lines = ringflow.bilateral(nx.path_graph(3), [5])
    assert list(lines) == ringflow.BILATERAL_COLUMNS and lines["FLOW"].tolist() == [1, 0, 1, 1, 0, 1]

"""Tires in threads: what four threads compute on four tires at once, bit for
bit, is what the same calls compute one after another."""

import threading

import numpy as np
import pytest

import rolbench

_POINTS = 1000
_CALLS = 4


@pytest.fixture
def tire_files(examples, tmp_path):
    table = tmp_path / "mf52.rt"
    rolbench.convert(examples / "mf52_205_60R15.tire", table)
    return [examples / "linear_205_55R16.tire", examples / "mf52_205_60R15.tire",
            examples / "mf61_255_55R20.tire", table]


def _calls(seed, pressures):
    # Fixed random points over the tires' ranges; the 6.1 tire at pressures between its PRESMIN and PRESMAX.
    rng = np.random.default_rng(seed)
    calls = []
    for _ in range(_CALLS):
        call = dict(Fz=rng.uniform(500, 8000, _POINTS), slip=rng.uniform(-0.3, 0.3, _POINTS),
                    alpha=rng.uniform(-0.25, 0.25, _POINTS), camber=rng.uniform(-0.05, 0.05, _POINTS),
                    speed=rng.uniform(5, 40, _POINTS))
        if pressures:
            call["pressure"] = rng.uniform(2.0e5, 4.0e5, _POINTS)
        calls.append(call)
    return calls


def _evaluate(tire, calls):
    return [tire.steady_state(**call) for call in calls]


def _in_threads(work):
    """Runs the callables in threads that start together; their results in order."""
    barrier = threading.Barrier(len(work))
    results = [None] * len(work)
    errors = []

    def run(i):
        try:
            barrier.wait()
            results[i] = work[i]()
        except BaseException as e:  # handed to the test below
            errors.append(e)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(work))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def _assert_bitwise_equal(got, want, what):
    for call, (g, w) in enumerate(zip(got, want)):
        for name in w:
            assert g[name].tobytes() == w[name].tobytes(), f"{what}, call {call}: {name} differs"


def test_four_tires_in_four_threads_equal_one_after_another(tire_files):
    calls = [_calls(i, pressures=i == 2) for i in range(len(tire_files))]
    # Fresh tires for each run, so that both start from the same state.
    tires = [rolbench.load(f) for f in tire_files]
    threaded = _in_threads([lambda t=t, c=c: _evaluate(t, c) for t, c in zip(tires, calls)])
    alone = [_evaluate(rolbench.load(f), c) for f, c in zip(tire_files, calls)]
    for f, got, want in zip(tire_files, threaded, alone):
        _assert_bitwise_equal(got, want, f.name)


def test_a_conversion_beside_evaluations_writes_the_files_it_writes_alone(tire_files, examples, tmp_path):
    source = examples / "mf52_205_60R15.tire"

    def convert(out):
        rolbench.convert(source, out)
        # The creator line holds the time of the run.
        text = [line for line in out.read_text().splitlines() if not line.startswith("FileCreator")]
        return text, (tmp_path / (out.name + ".bin")).read_bytes()

    calls = [_calls(10 + i, pressures=i == 2) for i in range(3)]
    tires = [rolbench.load(f) for f in tire_files[:3]]
    work = [lambda: convert(tmp_path / "beside.rt")] + [lambda t=t, c=c: _evaluate(t, c) for t, c in zip(tires, calls)]
    beside, *evaluated = _in_threads(work)
    alone = convert(tmp_path / "alone.rt")
    assert beside[1] == alone[1]
    assert [line.replace("beside.rt", "alone.rt") for line in beside[0]] == alone[0]
    for f, got, c in zip(tire_files, evaluated, calls):
        _assert_bitwise_equal(got, _evaluate(rolbench.load(f), c), f.name)

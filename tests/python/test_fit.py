import math
import threading
import time

import pytest

import rolbench


def test_fit_returns_the_figures_and_writes_a_loadable_file(examples, tmp_path):
    out = tmp_path / "fitted.tir"
    report = tmp_path / "fit.json"
    result = rolbench.fit(examples / "mf61_measurement.csv", out, report=report)
    assert out.exists() and report.exists()
    figures = result["figures"]
    assert set(figures) >= {"Fx", "Fy", "Mz"}
    for name, f in figures.items():
        # The percentage is the RMS over the measured peak; R2 of a fit within its noise is near 1.
        assert f["rms_percent"] == pytest.approx(100 * f["rms"] / f["peak"])
        assert 0.9 < f["r2"] <= 1, name
        assert f["worst"] >= f["rms"] and f["worst_line"] > 0
    # The noise is 0.5 % of Fz: within 1.5 % of the peak for the forces.
    assert figures["Fx"]["rms_percent"] < 1.5 and figures["Fy"]["rms_percent"] < 1.5
    stages = {f["stage"] for f in result["fitted"]}
    assert {"Fx0", "Fy0", "Mz0"} <= stages
    assert any("one pressure only" in n for n in result["not_fitted"])
    # The fitted file is a tire the package loads, with the fitted values.
    tire = rolbench.load(out)
    fitted = {f["name"]: f["value"] for f in result["fitted"]}
    assert tire.parameters["PDY1"] == fitted["PDY1"]
    assert all(math.isnan(f["sigma"]) or f["sigma"] >= 0 for f in result["fitted"])


def test_fit_failures_raise(examples, tmp_path):
    with pytest.raises(rolbench.Error, match="Can't open measurement"):
        rolbench.fit(tmp_path / "none.csv", tmp_path / "x.tir")
    with pytest.raises(TypeError, match="unknown options frm"):
        rolbench.fit(examples / "mf61_measurement.csv", tmp_path / "x.tir", frm="a.tir")


def test_fit_releases_the_interpreter_lock(examples, tmp_path):
    # This thread goes on while the fit runs in another: its longest pause is
    # a small part of the fit's time (it would be all of it under the lock).
    done = threading.Event()

    def fit():
        rolbench.fit(examples / "mf61_measurement.csv", tmp_path / "t.tir")
        done.set()

    worker = threading.Thread(target=fit)
    start = last = time.perf_counter()
    worker.start()
    pause = 0.0
    while not done.is_set():
        now = time.perf_counter()
        pause = max(pause, now - last)
        last = now
    worker.join()
    assert pause < 0.5 * (last - start)

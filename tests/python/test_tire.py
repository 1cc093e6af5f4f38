import math
import resource
import subprocess

import numpy as np
import pytest

import rolbench


@pytest.mark.parametrize("name, kind", [
    ("linear_205_55R16.tire", "Linear"),
    ("mf52_205_60R15.tire", "MF52"),
    ("mf52_205_60R15.tir", "MF52"),
    ("meas.tdx", "TEVTIRE"),
])
def test_loads_every_kind_without_temporary_files(examples, name, kind):
    tire = rolbench.load(examples / name)
    assert tire.kind == kind
    assert not (examples / (name + ".tmp")).exists()


def test_a_missing_file_raises_the_logs_message(tmp_path):
    missing = tmp_path / "none.tire"
    with pytest.raises(rolbench.Error, match=f"Can't access input file '{missing}'"):
        rolbench.load(missing)
    assert issubclass(rolbench.Error, RuntimeError)


def test_an_unknown_kind_raises(tmp_path):
    f = tmp_path / "x.tire"
    f.write_text("#INFOFILE1 - Do not remove this line!\nFileIdent = Veltrane-Tire-Nope 1\n")
    with pytest.raises(rolbench.Error, match="Unknown tire kind"):
        rolbench.load(f)


def test_linear_tire_follows_its_rates(examples):
    # Fy = -14 Fz alpha, Fx = 18 Fz slip, limited to 1.0 Fz and 1.1 Fz, times mu;
    # the settle rule stops within 0.5 N.
    t = rolbench.load(examples / "linear_205_55R16.tire")
    alpha = np.array([-0.3, -0.02, 0.0, 0.02, 0.3])
    Fz = 3000.0
    r = t.steady_state(Fz, 0.0, alpha)
    want = -np.clip(14 * Fz * np.arctan(np.tan(alpha)), -Fz, Fz)
    np.testing.assert_allclose(r["Fy"], want, atol=0.5)
    np.testing.assert_allclose(r["AlphaOut"], alpha, atol=1e-12)
    slip = np.array([-0.2, -0.05, 0.05, 0.2])
    r = t.steady_state(Fz, slip, 0.0, mu=0.5)
    np.testing.assert_allclose(r["Fx"], 0.5 * np.clip(18 * Fz * slip, -1.1 * Fz, 1.1 * Fz), atol=0.5)
    np.testing.assert_array_equal(r["Fz"], Fz)


def test_inputs_broadcast_and_equal_single_points(examples):
    t = rolbench.load(examples / "mf52_205_60R15.tire")
    Fz = np.array([[3000.0], [5000.0]])
    alpha = np.array([-0.1, 0.0, 0.1])
    grid = t.steady_state(Fz, 0.02, alpha, camber=0.01)
    for name in ("Fx", "Fy", "Fz", "Mx", "My", "Mz", "SlipOut", "AlphaOut"):
        assert grid[name].shape == (2, 3)
    for i in range(2):
        for j in range(3):
            one = t.steady_state(float(Fz[i, 0]), 0.02, float(alpha[j]), camber=0.01)
            assert isinstance(one["Fy"], float)
            assert one["Fy"] == grid["Fy"][i, j]
            assert one["Mz"] == grid["Mz"][i, j]
    # A positive slip angle gives a negative side force and a positive aligning torque.
    assert grid["Fy"][0, 2] < 0 < grid["Mz"][0, 2]


def test_magic_formula_equals_the_scan(examples, binary, tmp_path):
    base = tmp_path / "s"
    run = subprocess.run([binary, "-scan", "-FLoad", "4000", "-nAlpha", "3", "-AlphaMin", "-5.7", "-AlphaMax",
                          "5.7", "-nSlip", "1", "-of", str(base), str(examples / "mf52_205_60R15.tire")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout
    scan = rolbench.read_scan(str(base) + "_FLat_Fz+04000.00_Camber+00.00.dat")
    q = scan.attrs["x2Quant"]
    alpha = np.linspace(-5.7 * 0.017453292, 5.7 * 0.017453292, q["count"])
    t = rolbench.load(examples / "mf52_205_60R15.tire")
    r = t.steady_state(4000, 0, alpha)
    # The file has three decimals.
    np.testing.assert_allclose(r["Fy"], scan["Fy"], atol=0.0005 + 1e-9)
    np.testing.assert_allclose(r["Mz"], scan["Tz"], atol=0.00005 + 1e-9)


def test_released_tires_free_their_models(examples):
    # Thousands of Magic Formula tires loaded in a loop: the memory in use
    # stays where the first ones put it.
    path = examples / "mf52_205_60R15.tir"
    for _ in range(200):
        rolbench.load(path)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(5000):
        t = rolbench.load(path)
        t.steady_state(4000, 0, 0.05)
    del t
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 8 * 1024, f"{grown_kib} KiB more after 5000 loads"


def test_version():
    major, minor, patch = (int(p) for p in rolbench.__version__.split("."))
    assert (major, minor, patch) >= (0, 1, 0)
    assert math.isclose(rolbench.SCAN_SPEED, 50 / 3.6)

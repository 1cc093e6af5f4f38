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


def _mf61_at(examples, tmp_path, pressure):
    # The example 6.1 property file with another INFLPRES.
    text = (examples / "mf61_255_55R20.tir").read_text()
    key = "INFLPRES                 = 260000"
    assert key in text
    path = tmp_path / f"mf61_{pressure}.tir"
    path.write_text(text.replace(key, f"INFLPRES                 = {pressure}"))
    return path


def test_pressure_broadcasts_and_holds_for_its_points(examples, tmp_path):
    own = rolbench.load(examples / "mf61_255_55R20.tire")
    lower = rolbench.load(_mf61_at(examples, tmp_path, 220000))
    alpha = np.array([-0.05, 0.0, 0.08])
    # One pressure per row of a (2, 3) grid: the file's own, then 220 kPa.
    grid = own.steady_state(5000, 0.02, alpha, pressure=np.array([[0.0], [220000.0]]))
    at_own = own.steady_state(5000, 0.02, alpha)
    at_lower = lower.steady_state(5000, 0.02, alpha)
    for name in ("Fx", "Fy", "Mz"):
        np.testing.assert_allclose(grid[name][0], at_own[name], rtol=1e-12)
        np.testing.assert_allclose(grid[name][1], at_lower[name], rtol=1e-12)
    assert np.all(np.abs(grid["Fy"][1] - grid["Fy"][0])[[0, 2]] > 10)
    # 260 kPa is the file's own pressure; a scalar pressure holds for every point.
    np.testing.assert_allclose(own.steady_state(5000, 0.02, alpha, pressure=260000)["Fy"], at_own["Fy"], rtol=1e-12)
    np.testing.assert_allclose(own.steady_state(5000, 0.02, alpha, pressure=220000)["Fy"], at_lower["Fy"],
                               rtol=1e-12)


@pytest.mark.parametrize("name, pressure, message", [
    ("linear_205_55R16.tire", 200000.0, r"the tire \(Linear\) has no inflation pressure"),
    ("mf52_205_60R15.tire", 200000.0, r"the tire \(Magic Formula 5.2\) has no inflation pressure"),
    ("mf61_255_55R20.tire", -5.0, r"invalid pressure -5 Pa: it must be a finite number above 0"),
    ("mf61_255_55R20.tire", float("nan"), r"invalid pressure nan Pa"),
])
def test_a_refused_pressure_names_its_point(examples, name, pressure, message):
    t = rolbench.load(examples / name)
    with pytest.raises(rolbench.Error, match="^point 2: Steady state: .*" + message):
        t.steady_state(4000, 0, 0.05, pressure=[0, 0, pressure, 0])
    # Pressure 0 is every tire's own.
    assert t.steady_state(4000, 0, 0.05, pressure=0)["Fy"] < 0


def test_parameters_are_a_read_only_mapping_of_numbers_and_texts(examples):
    t = rolbench.load(examples / "mf52_205_60R15.tire")
    p = t.parameters
    assert p is t.parameters
    with pytest.raises(TypeError):
        p["FNOMIN"] = 1.0
    assert list(p) == sorted(p)
    assert p["FNOMIN"] == 4000.0 and p["PKY1"] == -10.0
    assert p["Long.PCX1"] == 1.65
    assert p["AdamsPropertyFile"] == "mf52_205_60R15.tir"
    assert p["Description"].splitlines()[0] == "Passenger-car tire 205/60 R15 as a Magic Formula 5.2 tire"
    # Slip stiffness FNOMIN · PKX1 and cornering stiffness PKY1 · FNOMIN · sin(2 · atan(1 / PKY2)) at FNOMIN.
    assert p["SlipStiffness"] == pytest.approx(4000 * 12, rel=1e-14)
    assert p["CorneringStiffness"] == pytest.approx(-10 * 4000 * math.sin(2 * math.atan(1 / 1.5)), rel=1e-14)
    assert p["LongFrc.Length"] == pytest.approx(1.2 * 0.3135, rel=1e-14)
    linear = rolbench.load(examples / "linear_205_55R16.tire").parameters
    assert linear["Side.ForceRate"] == 14.0 and linear["RollResist.Kind"] == "TrqLoad"
    assert linear["KinRollRadius"] == 0.305
    assert "SlipStiffness" not in linear


@pytest.mark.parametrize("name", ["linear_205_55R16.tire", "mf52_205_60R15.tire", "meas.tdx"])
@pytest.mark.parametrize("argument, value, message", [
    ("Fz", float("nan"), "invalid Fz nan N"),
    ("Fz", -100.0, "invalid Fz -100 N"),
    ("alpha", float("inf"), "invalid alpha inf rad"),
    ("alpha", 1.6, "invalid alpha 1.6 rad"),
    ("camber", float("nan"), "invalid camber nan rad"),
    ("slip", float("-inf"), "invalid slip -inf"),
    ("speed", float("nan"), "invalid speed nan m/s"),
    ("mu", -1.0, "invalid mu -1"),
])
def test_an_impossible_argument_is_refused_by_name_and_index(examples, name, argument, value, message):
    t = rolbench.load(examples / name)
    before = t.steady_state(4000, 0.05, 0.03)
    args = {"Fz": 4000.0, "slip": 0.05, "alpha": 0.03, "camber": 0.0, "speed": rolbench.SCAN_SPEED, "mu": 1.0}
    args[argument] = [args[argument], value, args[argument]]
    with pytest.raises(rolbench.Error, match=f"^point 1: Steady state: {message}"):
        t.steady_state(**args)
    after = t.steady_state(4000, 0.05, 0.03)
    assert after["Fy"] == before["Fy"] and after["Fx"] == before["Fx"]

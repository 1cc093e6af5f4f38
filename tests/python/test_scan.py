import subprocess

import pytest

import rolbench

NAMES = ["ixCamber", "ixFLoad", "ixSlip", "ixAlpha", "Camber", "FLoad", "Slip", "Alpha", "SlipOut", "AlphaOut",
         "Fx", "Fy", "Tz", "vRot", "vx", "vy"]


def run(binary, *words):
    r = subprocess.run([binary, *map(str, words)], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    return r


@pytest.mark.parametrize("sweep, x2, rows", [("FLat", "Alpha", 5), ("Trq", "Alpha", 5), ("FLongAcc", "Slip", 4),
                                             ("FLongBrake", "Slip", 4)])
def test_reads_every_sweep_file(examples, binary, tmp_path, sweep, x2, rows):
    tire = examples / "linear_205_55R16.tire"
    run(binary, "-scan", "-nFLoad", 2, "-FLoadMin", 2000, "-FLoadMax", 4000, "-nAlpha", 5, "-nSlip", 4,
        "-of", tmp_path / "lin", tire)
    frame = rolbench.read_scan(tmp_path / f"lin_{sweep}_Fz+04000.00_Camber+00.00.dat")
    assert list(frame.columns) == NAMES
    assert len(frame) == rows
    assert (frame["FLoad"] == 4000).all()
    assert frame.attrs["units"]["Fy"] == "N" and frame.attrs["units"]["Alpha"] == "deg"
    assert frame.attrs["TireFName"] == str(tire)
    assert frame.attrs["x1Quant"] == {"name": "FLoad", "count": 2, "min": 2000.0, "max": 4000.0}
    assert frame.attrs["x2Quant"]["name"] == x2


def test_reads_a_grid_with_its_blocks(examples, binary, tmp_path):
    out = tmp_path / "grid"
    run(binary, "-scangrid", "-FLoad", 3000, "-nAlpha", 3, "-nSlip", 5, "-of", out, examples / "linear_205_55R16.tire")
    frame = rolbench.read_scan(out)
    assert list(frame.columns) == NAMES
    assert len(frame) == 15  # three blocks of five slips, the blank lines between them skipped
    assert sorted(frame["ixAlpha"].unique()) == [0, 1, 2]
    assert frame.attrs["x1Quant"]["name"] == "Alpha" and frame.attrs["x2Quant"]["name"] == "Slip"


def test_csv_files_load_with_pandas_as_they_are_and_with_read_scan(examples, binary, tmp_path):
    import pandas as pd

    run(binary, "-csv", "-scan", "-FLoad", 3000, "-nAlpha", 5, "-nSlip", 4, "-of", tmp_path / "c",
        examples / "linear_205_55R16.tire")
    path = tmp_path / "c_FLat_Fz+03000.00_Camber+00.00.csv"
    plain = pd.read_csv(path)
    assert list(plain.columns)[11] == "Fy[N]" and len(plain) == 5
    frame = rolbench.read_scan(path)
    assert list(frame.columns) == NAMES
    assert frame.attrs["units"]["Fy"] == "N" and frame.attrs["units"]["ixAlpha"] == ""
    assert (frame["Fy"] == plain["Fy[N]"]).all()
    # The same scan as column text gives the same values.
    run(binary, "-scan", "-FLoad", 3000, "-nAlpha", 5, "-nSlip", 4, "-of", tmp_path / "d",
        examples / "linear_205_55R16.tire")
    text = rolbench.read_scan(tmp_path / "d_FLat_Fz+03000.00_Camber+00.00.dat")
    assert (text["Fy"] == frame["Fy"]).all() and (text["Alpha"] == frame["Alpha"]).all()

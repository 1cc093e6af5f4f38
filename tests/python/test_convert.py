import numpy as np
import pytest

import rolbench


def test_converts_into_the_given_files_on_the_given_grid(examples, tmp_path):
    out = tmp_path / "mf.rt"
    bin_ = tmp_path / "tables.bin"
    log = rolbench.convert(examples / "mf52_205_60R15.tire", out, bin_, nFLoad=6, FLoadMin=1000, FLoadMax=7000,
                           nSlip=41, nAlpha=61, AlphaMin=-0.3, AlphaMax=0.3)
    assert "Initialize tire" in log
    assert out.exists() and bin_.exists()
    text = out.read_text()
    assert "tables.bin" in text
    # The table tire follows its source between the grid points.
    source = rolbench.load(examples / "mf52_205_60R15.tire")
    table = rolbench.load(out)
    assert table.kind in ("RTTire", "RTTireLin")
    alpha = np.linspace(-0.2, 0.2, 9)
    a = source.steady_state(4000, 0, alpha)["Fy"]
    b = table.steady_state(4000, 0, alpha)["Fy"]
    np.testing.assert_allclose(b, a, atol=0.03 * np.abs(a).max())


def test_conversion_failures_raise(examples, tmp_path):
    with pytest.raises(rolbench.Error, match="Output file name missed"):
        rolbench.convert(examples / "linear_205_55R16.tire", "")
    with pytest.raises(rolbench.Error, match="Can't access input file"):
        rolbench.convert(tmp_path / "none.tire", tmp_path / "x.rt")
    with pytest.raises(TypeError, match="unknown settings nAlfa"):
        rolbench.convert(examples / "linear_205_55R16.tire", tmp_path / "x.rt", nAlfa=3)


@pytest.mark.parametrize("keyword, value", [("nAlpha", -3), ("nAlpha", 2.5), ("nFLoad", 0), ("nSlip", 1)])
def test_counts_that_are_no_whole_number_of_points_are_refused(examples, tmp_path, keyword, value):
    out = tmp_path / "x.rt"
    with pytest.raises(rolbench.Error, match=f"Invalid value {value:g} of -{keyword}"):
        rolbench.convert(examples / "linear_205_55R16.tire", out, **{keyword: value})
    assert not out.exists()

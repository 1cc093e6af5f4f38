import pytest

import rolbench


def test_plot_sweep_draws_source_and_table(examples, tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    out = tmp_path / "lin.rt"
    rolbench.convert(examples / "linear_205_55R16.tire", out, nFLoad=4, FLoadMin=1000, FLoadMax=7000)
    ax = rolbench.plot_sweep(examples / "linear_205_55R16.tire", out, quantity="Fy", Fz=3000)
    lines = ax.get_lines()
    assert len(lines) == 2
    x, y = lines[0].get_data()
    # The Linear example's side force at the sweep's ends: -14 Fz alpha, limited to Fz.
    assert y[0] == pytest.approx(3000, abs=0.5) and y[-1] == pytest.approx(-3000, abs=0.5)
    assert ax.get_xlabel() == "slip angle [rad]" and ax.get_ylabel() == "Fy [N]"
    ax.figure.savefig(tmp_path / "sweep.png")
    assert (tmp_path / "sweep.png").stat().st_size > 0
    with pytest.raises(ValueError, match="quantity 'Fq'"):
        rolbench.plot_sweep(examples / "linear_205_55R16.tire", quantity="Fq")

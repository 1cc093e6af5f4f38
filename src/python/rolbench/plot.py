"""Sweep plots of tires with matplotlib."""

import numpy as _np

_LABELS = {"Fx": "Fx [N]", "Fy": "Fy [N]", "Fz": "Fz [N]", "Mx": "Mx [N·m]", "My": "My [N·m]", "Mz": "Mz [N·m]"}


def plot_sweep(source, table=None, quantity="Fy", over="alpha", values=None, Fz=4000.0, slip=0.0, alpha=0.0,
               camber=0.0, speed=None, mu=1.0, ax=None):
    """Draws a quantity of the source tire, and of its table tire when given, over a sweep.

    source, table  rolbench.Tire objects or tire file names (table: for
                   instance the .rt file a conversion of source wrote)
    quantity       "Fx", "Fy", "Fz", "Mx", "My" or "Mz"
    over           "alpha" (slip angle, rad; default values -0.3 to 0.3) or
                   "slip" (-; default values -0.3 to 0.3)
    Fz, slip, alpha, camber, speed, mu
                   the other inputs of the points, as Tire.steady_state takes them

    Returns the matplotlib Axes. Needs matplotlib (Debian: python3-matplotlib).
    """
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:
        raise ImportError("rolbench.plot_sweep needs matplotlib (python3-matplotlib)") from e
    from . import Tire, SCAN_SPEED

    if quantity not in _LABELS:
        raise ValueError(f"plot_sweep: quantity {quantity!r} is none of {', '.join(_LABELS)}")
    if over not in ("alpha", "slip"):
        raise ValueError(f"plot_sweep: over {over!r} is neither 'alpha' nor 'slip'")
    x = _np.linspace(-0.3, 0.3, 61) if values is None else _np.asarray(values, dtype=float)
    inputs = {"Fz": Fz, "slip": slip, "alpha": alpha, "camber": camber,
              "speed": SCAN_SPEED if speed is None else speed, "mu": mu}
    inputs[over] = x
    if ax is None:
        _, ax = plt.subplots()
    for tire, style, label in ((source, "-", "source"), (table, "--", "table")):
        if tire is None:
            continue
        if not isinstance(tire, Tire):
            tire = Tire(tire)
        y = tire.steady_state(**inputs)[quantity]
        ax.plot(x, y, style, label=f"{label}: {tire.kind} {tire.path}")
    ax.set_xlabel("slip angle [rad]" if over == "alpha" else "slip [-]")
    ax.set_ylabel(_LABELS[quantity])
    ax.set_title(f"{quantity} at Fz {Fz:g} N")
    ax.grid(True)
    ax.legend()
    return ax

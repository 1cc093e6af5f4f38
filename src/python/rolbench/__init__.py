"""rolbench: tire models of the rolbench tire data utility, from Python.

Load a tire file of any kind (a tire parameter set such as ``.tire`` or a
converted ``.rt`` table tire, a bare Magic Formula property file ``.tir``, or
a raw TYDEX measurement, probed as the utility probes its input) and
evaluate steady states on the utility's test rig, convert tires into table
tires, fit Magic Formula 6.1 property files to measurements, read the utility's scan files and plot sweeps.

Units are SI throughout: N, N·m, m/s; angles in radians (the command line
takes degrees, these functions do not).

Axis system and signs, those of the tire interface of the system: x points
forward along the wheel heading, y to the left, z up. The wheel load Fz is
positive when the tire is compressed. Slip is (vRot - vx) / |vx|, positive
when driving; the slip angle is atan(vy / |vx|), positive for a positive
lateral speed vy, where a tire gives a negative side force Fy and a positive
aligning torque Mz. Forces act on the wheel at the contact point; Mx is the
overturning, My the rolling-resistance and Mz the aligning torque.

Threads: loading, evaluating, converting and fitting run without the interpreter
lock, so other Python threads go on meanwhile, and tires load and evaluate
in several threads at once; one tire serves one thread at a time (a second
thread waits for it). Conversions and fits run beside each other and beside
evaluations: each keeps its settings in a request value of its own.
"""

import types as _types

import numpy as _np

from ._rolbench import Error, SCAN_SPEED, __version__
from . import _rolbench
from .scan import read_scan
from .plot import plot_sweep

__all__ = ["Error", "Tire", "load", "convert", "ConvertRequest", "fit", "read_scan", "plot_sweep", "SCAN_SPEED", "__version__"]


class Tire:
    """A loaded tire; releasing the object releases its model.

    Made by :func:`load`. ``kind`` is the registered tire kind ("Linear",
    "RTTire", "TEVTIRE", "MF52", ...; a Magic Formula tire is "MF52" whatever
    its equations), ``parameters`` its parameters.
    """

    __slots__ = ("_tire", "path", "_parameters")

    def __init__(self, path):
        self._tire = _rolbench.load(str(path))
        self.path = str(path)
        self._parameters = None

    @property
    def kind(self):
        return self._tire.kind

    @property
    def parameters(self):
        """The tire's parameters, a read-only mapping from name to value, sorted by name.

        - Every key of the tire parameter set, as a float where its text is a
          number, else the text (the lines of a text key joined by newlines).
          A Magic Formula tire's set holds the property file's keys under
          their section prefixes ("Long.PCX1", "Vertical.FNOMIN", ...).
        - For a Magic Formula tire the coefficients its equations use, by
          their property-file names ("FNOMIN", "PCX1", "LMUX", ...): the
          file's values, or the defaults of keys it lacks; SI units, the angle
          limits in rad.
        - For a Magic Formula tire, figures derived from them at the nominal
          load FNOMIN, zero camber and (6.1, 6.2) the tire's own pressure:
          ``SlipStiffness`` (longitudinal slip stiffness, N per unit slip),
          ``CorneringStiffness`` (N/rad, with the sign of PKY1, usually
          negative: a positive slip angle gives a negative side force),
          ``LongFrc.Length`` and ``SideFrc.Length`` (relaxation lengths, m,
          those a conversion gives the table tire).
        - ``KinRollRadius``, for every kind, the kinematic rolling radius, m
          (a Magic Formula tire's effective rolling radius at FNOMIN, six
          significant digits).

        A coefficient or figure replaces a parameter-set key of the same name.
        """
        if self._parameters is None:
            self._parameters = _types.MappingProxyType(self._tire.parameters)
        return self._parameters

    def __repr__(self):
        return f"rolbench.Tire({self.path!r}, kind={self.kind!r})"

    def steady_state(self, Fz, slip, alpha, camber=0.0, speed=SCAN_SPEED, mu=1.0, pressure=0.0):
        """Steady state on the test rig, with the settle rule of the utility's scans.

        Every argument is a scalar or an array; they broadcast against each
        other as NumPy arrays do, and all points are evaluated in one C++ call.

        Fz       wheel load, N (positive compressed)
        slip     longitudinal slip, - (sets the tread speed (1 + slip) * speed)
        alpha    slip angle, rad (sets the lateral speed tan(alpha) * speed)
        camber   inclination angle, rad
        speed    forward speed, m/s (default the scan speed 50 km/h)
        mu       road friction factor, - (1 nominal)
        pressure inflation pressure, Pa: 0 is the tire's own (INFLPRES of its
                 property file, else NOMPRES); any other value only for a
                 Magic Formula 6.1 or 6.2 tire, finite and above 0. It holds
                 for its points only; the tire keeps its own pressure.

        Returns a dict of arrays of the broadcast shape (floats for scalar
        input): Fx, Fy, Fz in N; Mx, My, Mz in N·m; SlipOut (-) and AlphaOut
        (rad), the slip and slip angle the tire reports. Raises Error with
        the log's message, after "point <i>: " with the index of the failing
        point in the flattened broadcast arrays, when the tire reports an
        error or refuses a pressure (then before any point is evaluated).
        """
        values = (Fz, slip, alpha, camber, speed, mu, pressure)
        columns = _np.broadcast_arrays(*(_np.asarray(v, dtype=float) for v in values))
        shape = columns[0].shape
        flat = [_np.ascontiguousarray(c).reshape(-1) for c in columns]
        result = self._tire.steady_states(*flat)
        if shape == ():
            return {name: float(values[0]) for name, values in result.items()}
        return {name: values.reshape(shape) for name, values in result.items()}


def load(path):
    """The tire of a file of any kind; raises Error with the log's message."""
    return Tire(path)


ConvertRequest = _rolbench.ConvertRequest


def convert(source, out, bin=None, verbose=False, report=None, fidelity=True, threads=0, **settings):
    """Converts a tire into a table tire: what ``rolbench -convert -of out source`` does.

    Writes the RTTire parameter set ``out`` and its binary table file (``bin``,
    else named after ``out`` as the utility does) and checks the table tire
    against its source (``fidelity``; ``report`` a ``.html`` or ``.json``
    report file). ``threads`` is the number of threads of the conversion and
    its check (0: the cores the process may use); the files are the same for
    any number. The settings take the names of the command-line options
    without the dash (``ConvertRequest.keywords()``): nFLoad, FLoadMin,
    FLoadMax (N; FLoadMax also sets the tire property, as -FLoadMax does),
    nSlip, SlipMin, SlipMax (-), nAlpha, AlphaMin, AlphaMax, nCamber,
    CamberMin, CamberMax (rad, not degrees), muRoad, AlphaCorr (bool), the
    tire properties (KinRollRadius ..., m) and InflPres (Pa). What is not
    given comes from the conversion preset and the tire's own data. Returns
    the run's log text; raises Error with the log's message.
    """
    known = ConvertRequest.keywords()
    unknown = sorted(set(settings) - set(known))
    if unknown:
        raise TypeError(f"convert: unknown settings {', '.join(unknown)}; known: {', '.join(known)}")
    request = ConvertRequest(str(source), str(out))
    request.bin = None if bin is None else str(bin)
    request.verbose = bool(verbose)
    request.report = "" if report is None else str(report)
    request.fidelity = bool(fidelity)
    request.threads = int(threads)
    for name, value in settings.items():
        request.set(name, float(value))
    return _rolbench.convert(request)


def fit(measurement, out, **options):
    """Fits a Magic Formula 6.1 tire to a measurement: what ``rolbench -fit measurement -of out`` does.

    The measurement is a TYDEX file or a CSV file in the columns of the
    utility's point evaluation with the measured Fx, Fy, Mz (optional Mx,
    My). Options: ``start`` a 6.1 property file of the start values and kept
    coefficients (``-fitfrom``), ``report`` a ``.html`` or ``.json`` report
    file, ``verbose`` (bool). Writes the property file ``out`` and returns a
    dict: ``figures`` by channel ("Fx", "Fy", "Mz", "Mx", "My", those
    measured), each a dict of ``points``, ``rms`` (N or N·m), ``peak`` (the
    measured peak), ``rms_percent`` (of the peak), ``r2``, ``worst`` and
    ``worst_line`` (its line in the measurement); ``fitted``, a list of dicts
    ``name``, ``stage``, ``value`` (SI units, rad), ``sigma`` (standard
    deviation from the covariance, NaN where not available), ``at_bound``,
    ``poor``; ``not_fitted``, one text per part the data could not fit;
    ``loads`` and ``cambers`` (distinct values in the data); ``log``, the
    run's log text. Raises Error with the log's message.
    """
    known = ("start", "report", "verbose")
    unknown = sorted(set(options) - set(known))
    if unknown:
        raise TypeError(f"fit: unknown options {', '.join(unknown)}; known: {', '.join(known)}")
    start = options.get("start")
    report = options.get("report")
    return _rolbench.fit(str(measurement), str(out), "" if start is None else str(start),
                         "" if report is None else str(report), bool(options.get("verbose", False)))

"""Reading the utility's scan files into pandas."""

import re

_QUANT = re.compile(r"^#\s*(x\dQuant)\s*=\s*'([^']*)'\s+(\S+)\s+(\S+)\s+(\S+)")
_TIRE = re.compile(r"^#\s*TireFName\s*=\s*'(.*)'\s*$")
_UNIT_IN_NAME = re.compile(r"^(.*)\[(.*)\]$")


def read_scan(path):
    """The scan file as a pandas DataFrame with the file's column names.

    Reads both kinds the utility writes: the column text files of -scan and
    -scangrid (header lines "#Name", "#Unit" and "# ..." metadata; the blank
    lines between the blocks of a grid are skipped) and the CSV files of
    -csv (one header line of names with their units, "Fy[N]").

    The columns are named as in the "#Name" line (ixCamber ... Fx Fy Tz vRot
    vx vy), also for CSV files. ``attrs`` holds "units" (column name -> unit
    text), and from the text files "TireFName" and "x1Quant", "x2Quant"
    (dicts of name, count, min and max; slip angles and cambers there in
    rad). Angles in the columns are in degrees, as the file has them.
    """
    import pandas as pd

    with open(path, "r", encoding="utf-8", errors="replace") as f:
        first = f.readline()
        header = [first]
        if first.startswith("#Name"):
            header += [line for line in (f.readline() for _ in range(4)) if line.startswith("#")]
    attrs = {}
    if first.startswith("#Name"):
        names = first.split()[1:]
        units = header[1].split()[1:] if len(header) > 1 and header[1].startswith("#Unit") else []
        for line in header[2:]:
            m = _TIRE.match(line)
            if m:
                attrs["TireFName"] = m.group(1)
            m = _QUANT.match(line)
            if m:
                attrs[m.group(1)] = {"name": m.group(2), "count": int(m.group(3)), "min": float(m.group(4)),
                                     "max": float(m.group(5))}
        frame = pd.read_csv(path, sep=r"\s+", comment="#", header=None, names=names, engine="python")
    else:
        frame = pd.read_csv(path)
        names, units = [], []
        for column in frame.columns:
            m = _UNIT_IN_NAME.match(column)
            names.append(m.group(1) if m else column)
            units.append(m.group(2) if m else "")
        frame.columns = names
    attrs["units"] = dict(zip(names, units))
    frame.attrs.update(attrs)
    return frame

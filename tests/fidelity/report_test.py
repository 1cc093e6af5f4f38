"""Program tests of the fidelity check: the log lines, the JSON and HTML
reports, an independent scan of both tires at the reported worst points,
-compare, -nofidelity and the warning of a coarse grid.

Usage: report_test.py <rolbench binary> <project source folder>
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

BINARY, SOURCE = sys.argv[1], sys.argv[2]
MF = os.path.join(SOURCE, "examples", "mf52_205_60R15.tire")
LINEAR = os.path.join(SOURCE, "examples", "linear_205_55R16.tire")
KEYS = {"side force": "side_force", "driving force": "driving_force", "braking force": "braking_force",
        "aligning torque": "aligning_torque", "combined slip": "combined"}
PURE = r"(side force|driving force|braking force|aligning torque) [0-9.]+ N"
LINE = re.compile(r"\t\tFidelity (side force|driving force|braking force|aligning torque|combined slip) +largest difference +"
                  r"([-0-9.]+) (N|Nm) +\( *([-0-9.]+) % of peak +([-0-9.]+) (?:N|Nm)\) at Fz= *([-0-9.]+) N, "
                  r"(?:alpha=([-+0-9.]+) deg|slip=([-+0-9.]+)(?:, alpha=[-+0-9.]+ deg)?), camber ([-+0-9.]+) deg; RMS +([-0-9.]+) (?:N|Nm)\n")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


def run(*words, cwd):
    p = subprocess.run([BINARY, *words], cwd=cwd, capture_output=True, text=True)
    return p.returncode, p.stdout


def figures(out):
    return {KEYS[m.group(1)]: m for m in LINE.finditer(out)}


def scan_value(folder, base, sweep, index_column, index, value_column):
    """The value in the row of the given grid index of the single scan file of the sweep."""
    names = glob.glob(os.path.join(folder, base + "_" + sweep + "_*.dat"))
    if len(names) != 1:
        return None
    for row in open(names[0]):
        cols = row.split()
        if not row.startswith("#") and int(cols[index_column]) == index:
            return float(cols[value_column])
    return None


def main():
    work = tempfile.mkdtemp(prefix="rolbench_fidelity_")
    try:
        # The JSON report holds the figures of the log lines.
        status, out = run("-convert", "-of", "mf.rt", "-report", "mf.json", MF, cwd=work)
        check(status == 0, "conversion of the MF example exits with 0")
        # The table tire's own combined-slip law is all that differs by more than 1 %.
        check(re.search(r"WARNING\t\t.*combined slip", out) is not None and re.search(PURE, out.split("WARNING")[-1])
              is None, "the default grid warns of combined slip alone for the MF example:\n" + out)
        logged = figures(out)
        check(len(logged) == 5, "five fidelity lines in the log:\n" + out)
        report = json.load(open(os.path.join(work, "mf.json")))
        chars = {c["name"]: c for c in report["characteristics"]}
        check(list(chars) == list(KEYS.values()), "one JSON object per characteristic")
        for key, m in logged.items():
            c = chars[key]
            check(abs(c["max_diff"] - float(m.group(2))) <= 0.005 + 1e-9, key + ": max_diff as logged")
            check(abs(c["max_diff_percent"] - float(m.group(4))) <= 0.005 + 1e-9, key + ": percent as logged")
            check(abs(c["peak"] - float(m.group(5))) <= 0.05 + 1e-9, key + ": peak as logged")
            check(abs(c["at_load"] - float(m.group(6))) <= 0.05 + 1e-9, key + ": load as logged")
            x = float(m.group(7) or m.group(8))
            check(abs(c["at_x"] - x) <= 0.0005 + 1e-9, key + ": x as logged")
            check(abs(c["rms"] - float(m.group(10))) <= 0.0005 + 1e-9, key + ": RMS as logged")
            check(c["max_diff"] >= c["rms"] >= 0, key + ": RMS below the largest difference")
        check(report["warning"] is not None and re.search(PURE, report["warning"]) is None,
              "the JSON report's warning is of combined slip alone")
        check(len(report["offsets"]["loads"]) == 32, "offsets at the 32 load nodes")

        # An independent scan of both tires at the worst points gives the same differences.
        # The check's point is the first slip angle of the side-force scan and the last slip of the driving one.
        for key, sweep, index_col, index in (("side_force", "FLat", 3, 0), ("driving_force", "FLongAcc", 2, 1)):
            c = chars[key]
            load, x = c["at_load"], c["at_x"]
            if key == "side_force":
                grid = ["-nAlpha", "2", "-AlphaMin", repr(x), "-AlphaMax", repr(x + 1), "-nSlip", "1"]
                value_col = 11
            else:
                grid = ["-nSlip", "2", "-SlipMin", "-0.1", "-SlipMax", repr(x), "-nAlpha", "1"]
                value_col = 10
            for tire, base in ((MF, "src_" + key), ("mf.rt", "tab_" + key)):
                status, out = run("-scan", "-FLoad", repr(load), *grid, "-of", base, tire, cwd=work)
                check(status == 0, "scan of " + tire + " exits with 0:\n" + out)
            first = scan_value(work, "src_" + key, sweep, index_col, index, value_col)
            second = scan_value(work, "tab_" + key, sweep, index_col, index, value_col)
            check(first is not None and second is not None, key + ": both scans hold the point")
            if first is not None and second is not None:
                # The example tire has no zero-slip offsets: the difference is the plain one.
                diff = abs(second - first)
                check(abs(diff - c["max_diff"]) <= 0.1 * c["max_diff"] + 0.002,
                      "%s: scans differ by %.4f, the check said %.4f" % (key, diff, c["max_diff"]))

        # The HTML report: self-contained, every SVG part well-formed XML with axes, ticks and a legend.
        status, out = run("-convert", "-of", "mf.rt", "-report", "mf.html", MF, cwd=work)
        check(status == 0, "conversion with an HTML report exits with 0")
        html = open(os.path.join(work, "mf.html"), encoding="utf-8").read()
        check(html.startswith("<!DOCTYPE html>"), "the page is an HTML document")
        for outside in ("<script", "<link", "src=", "@import", "<iframe", "<object", "<img"):
            check(outside not in html, "nothing from outside: " + outside)
        check(re.search(r"url\((?!#)", html) is None, "no url() but to the page's own clip paths")
        check(re.search(r"href=", html) is None, "no links")
        svgs = re.findall(r"<svg\b.*?</svg>", html, flags=re.S)
        check(len(svgs) == 6, "four characteristic plots, the friction circle and the offsets plot, got %d" % len(svgs))
        ns = "{http://www.w3.org/2000/svg}"
        for svg in svgs:
            try:
                root = ET.fromstring(svg)
            except ET.ParseError as e:
                check(False, "SVG part is well-formed XML: %s" % e)
                continue
            texts = ["".join(t.itertext()) for t in root.iter(ns + "text")]
            check(any("[" in t and "]" in t for t in texts), "axis titles with units")
            check(sum(1 for t in texts if re.fullmatch(r"-?[0-9.]+", t)) >= 6, "tick labels")
            check(any(t.startswith(("source", "Fx0")) for t in texts), "a legend")
            check(len(list(root.iter(ns + "polyline"))) >= 2, "curves")

        # A tire compared with itself differs by nothing.
        status, out = run("-compare", MF, MF, "-report", "self.json", cwd=work)
        check(status == 0, "compare exits with 0:\n" + out)
        same = figures(out)
        check(len(same) == 5 and all(float(m.group(2)) == 0 for m in same.values()),
              "compare of a tire with itself logs differences of 0:\n" + out)
        self_report = json.load(open(os.path.join(work, "self.json")))
        check(all(c["max_diff"] == 0 for c in self_report["characteristics"]), "JSON differences of 0")
        # A comparison's report names its tires A and B and says it removed no offsets.
        status, out = run("-compare", MF, "mf.rt", "-report", "ab.html", cwd=work)
        check(status == 0, "compare with an HTML report exits with 0:\n" + out)
        html = open(os.path.join(work, "ab.html"), encoding="utf-8").read()
        check("<p>No zero-slip offsets removed in a comparison" in html, "the offsets sentence starts as it should")
        check("A " + os.path.basename(MF) + ", Fz = " in html and "B mf.rt, Fz = " in html, "legends name A and B")
        check("source, Fz" not in html and "table tire, Fz" not in html, "no legend of a source or a table tire")
        status, out = run("-compare", MF, "mf.rt", "-of", "both.dat", cwd=work)
        rows = [r for r in open(os.path.join(work, "both.dat")) if r.strip() and not r.startswith("#")]
        check(status == 0 and len(rows) > 1000, "compare writes both tires' values to the -of file")

        # A table tire compared first brings its own grid: the figures of the conversion's check again.
        status, out = run("-convert", "-nFLoad", "9", "-nSlip", "15", "-nAlpha", "21", "-of", "t9.rt", MF, cwd=work)
        converted = figures(out)
        status2, out2 = run("-compare", "t9.rt", MF, cwd=work)
        compared = figures(out2)
        check(status == 0 and status2 == 0 and len(converted) == 5 and len(compared) == 5,
              "conversion and comparison on the table's grid run")
        for key in ("side_force", "aligning_torque"):
            if key in converted and key in compared:
                check(converted[key].group(2) == compared[key].group(2),
                      key + ": the comparison on the table's grid finds the conversion check's difference")

        # A coarse slip-angle grid raises the warning with the option that refines it.
        status, out = run("-convert", "-nAlpha", "5", "-of", "coarse.rt", MF, cwd=work)
        check(status == 0, "a coarse conversion still succeeds")
        check(re.search(r"WARNING\t\t.*side force.*refine it with -nAlpha", out) is not None,
              "-nAlpha 5 warns and names -nAlpha:\n" + out)

        # -nofidelity leaves the check out; the Linear example's friction kink falls between the default grid's
        # slip angles, and the warning names the option that refines them.
        status, out = run("-convert", "-nofidelity", "-of", "lin.rt", LINEAR, cwd=work)
        check(status == 0 and "Fidelity" not in out, "-nofidelity skips the check")
        status, out = run("-convert", "-of", "lin.rt", LINEAR, cwd=work)
        check(status == 0 and len(figures(out)) == 5 and re.search(r"WARNING\t\t.*side force.*-nAlpha", out),
              "the Linear example's check warns of the kink and names -nAlpha:\n" + out)
        status, out = run("-convert", "-of", "lin.rt", "-report", "lin.txt", LINEAR, cwd=work)
        check(status == 2 and "ERROR" in out, "an unknown report extension is an error")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("fidelity program checks: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

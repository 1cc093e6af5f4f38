#!/bin/sh
# Installs a built tree (default build/) into a fresh prefix, builds the
# consumer project examples/consumer against that copy alone, and checks that
# its side force of the bundled Magic Formula tire at 4000 N and a slip angle
# of 5 degrees equals the one the installed utility's scan writes there; the
# installed Python module, when built, must give the same.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
work=$PWD/$build/consumer
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S examples/consumer -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null

tire=examples/mf52_205_60R15.tire
# 5 degrees with the utility's degree factor 0.017453292.
got=$("$work/build/consumer" "$tire" 4000 0 0.08726646)
"$work/prefix/bin/rolbench" -scan -FLoad 4000 -nAlpha 3 -AlphaMin -5 -AlphaMax 5 -nSlip 1 -of "$work/scan" "$tire" >/dev/null
# The side-force sweep's row of the third slip angle (index 2, +5 degrees); Fy is column 12.
want=$(awk '!/^#/ && $4 == 2 { print $12 }' "$work/scan_FLat_Fz+04000.00_Camber+00.00.dat")
echo "consumer: $got; scan: Fy = $want N"
case "$got" in
  "MF52 Fy = $want N") ;;
  *) echo "consumer and scan differ" >&2; exit 1 ;;
esac

# With the Python module built: the installed package imports from the
# prefix's site-packages into the interpreter it was built for and gives the
# same side force.
module=$(find "$work/prefix" -name '_rolbench*.so' | head -n 1)
if [ -n "$module" ]; then
  site=$(dirname "$(dirname "$module")")
  python=$(sed -n 's/^ROLBENCH_PYTHON_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")
  py=$(PYTHONPATH="$site" "${python:-python3}" -c "
import rolbench
t = rolbench.load('$tire')
print('%s Fy = %.3f N' % (t.kind, t.steady_state(4000, 0, 0.08726646)['Fy']))")
  echo "installed Python module: $py"
  [ "$py" = "$got" ] || { echo "Python module and consumer differ" >&2; exit 1; }
fi

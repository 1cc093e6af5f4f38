#!/bin/sh
# Builds rolbench and converts the bundled Linear example tire into a table
# tire: out/linear_205_55R16.rt (the RTTire parameter set),
# out/linear_205_55R16.rt.bin (its binary table file) and
# out/linear_205_55R16.report.html (the fidelity report of the table tire
# against the Linear tire). The Linear tire's side force saturates at a
# slip angle of 4.09 deg, a kink that the default 128 slip angles miss by
# 1.2 % of the peak; 384 slip angles hold it within 1 %.
set -eu
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target rolbench
mkdir -p out
build/src/app/rolbench -c -convert -nAlpha 384 -of out/linear_205_55R16.rt -report out/linear_205_55R16.report.html \
  examples/linear_205_55R16.tire
echo "wrote out/linear_205_55R16.rt, out/linear_205_55R16.rt.bin and out/linear_205_55R16.report.html"

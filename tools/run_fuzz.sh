#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60) on its seed corpus; names after the seconds
# (app_probe, tir_fuzz ...) run only those targets. A target without seeds in
# fuzz/corpus/<name without _fuzz>/ fails. A failing target does not stop
# the others; after each target a line "passed <name>" or "FAILED <name>
# (status N)" is written, and the exit status is 1 when any failed. With
# ROLBENCH_FUZZ_LOGS naming a folder, each target's output goes to
# <folder>/<name>.log instead of the console.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ "$#" -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
logs=${ROLBENCH_FUZZ_LOGS:-}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLBENCH_FUZZ=ON -DROLBENCH_TESTS=OFF
cmake --build build-fuzz -j"$jobs"
anyFailed=0
for target in build-fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ "$#" -gt 0 ]; then
    chosen=0
    for want in "$@"; do
      [ "$want" = "$name" ] || [ "${want}_fuzz" = "$name" ] && chosen=1
    done
    [ "$chosen" -eq 1 ] || continue
  fi
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  seeds=fuzz/corpus/${name%_fuzz}
  if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "FAILED $name (no seeds in $seeds)"
    anyFailed=1
    continue
  fi
  dict=""
  [ -f "fuzz/${name%_fuzz}.dict" ] && dict="-dict=fuzz/${name%_fuzz}.dict"
  echo "fuzzing $name for ${seconds}s"
  status=0
  if [ -n "$logs" ]; then
    "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 $dict "$work" $seeds \
      >"$logs/$name.log" 2>&1 || status=$?
  else
    "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 $dict "$work" $seeds || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    echo "passed $name"
  else
    echo "FAILED $name (status $status)"
    anyFailed=1
  fi
done
exit "$anyFailed"

#!/bin/sh
# Builds rolbench warning-free with -Werror and runs the tests, then runs them
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer, then
# builds the benchmarks and runs each fuzz target briefly. Between the two the
# first build is installed and the consumer project built against that copy.
set -eu
cd "$(dirname "$0")/.."
tools/install_deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLBENCH_WERROR=ON -DROLBENCH_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
tools/check_consumer.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DROLBENCH_WERROR=ON -DROLBENCH_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

tools/run_fuzz.sh 20

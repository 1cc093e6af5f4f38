#!/bin/sh
# Builds rolbench warning-free with -Werror and runs the tests, then runs them
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer, the
# threaded tests once more with ThreadSanitizer, then runs each fuzz target
# briefly. Between the two the
# first build (with the Python module, whose pytest suite runs in ctest) is
# installed and the consumer project built against that copy. The sanitizer
# build optimises lightly (-O1): the Magic Formula fit's solver with its
# automatic derivatives is some fifty times slower unoptimised.
#
# The console gets one line per stage, the full output of whatever failed and
# a closing "N passed, N failed" (test cases of both test runs, the consumer
# check and the fuzz targets; a build or set-up that fails counts as one
# failure). Everything
# else goes to log files in build/logs/. The exit status is 0 only when
# nothing failed.
set -u
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
logs=build/logs
mkdir -p "$logs"
passed=0
failed=0

# Prints the last lines of a log after a failed step, where the compiler's or
# installer's complaint is.
show_tail() {
  echo "---- last 80 lines of $1"
  tail -n 80 "$1"
  echo "----"
}

# Runs a build step with its output in the log; on failure prints the tail and
# counts one failure. Returns the step's status.
quiet_step() {
  log=$1
  shift
  if "$@" >>"$log" 2>&1; then return 0; fi
  show_tail "$log"
  failed=$((failed + 1))
  return 1
}

# Runs the tests of a build folder with their output in the log, prints the
# full output of every failed test and one summary line for the stage.
run_ctest() {
  stage=$1 dir=$2 log=$3
  shift 3
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" >"$log" 2>&1
  total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  bad=$(sed -n 's/.* \([0-9][0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then
    show_tail "$log"
    echo "$stage: FAILED, no test ran (log $log)"
    failed=$((failed + 1))
    return
  fi
  failedList=$dir/Testing/Temporary/LastTestsFailed.log
  if [ "$bad" -gt 0 ] && [ -f "$failedList" ]; then
    # LastTest.log holds every test's block from its "Testing:" line to its
    # "time elapsed" line; the failed ones are printed whole.
    cut -d: -f2- "$failedList" | while IFS= read -r name; do
      echo "---- output of failed test $name"
      awk -v name="$name" '
        $0 ~ /^[0-9]+\/[0-9]+ Testing: / && substr($0, index($0, ": ") + 2) == name { on = 1 }
        on { print }
        on && index($0, "\"" name "\" time elapsed:") == 1 { on = 0 }
      ' "$dir/Testing/Temporary/LastTest.log"
      echo "----"
    done
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  echo "$stage: $((total - bad)) passed, $bad failed (log $log)"
}

: >"$logs/install.log"
quiet_step "$logs/install.log" tools/install_deps.sh || echo "dependencies: FAILED (log $logs/install.log)"

: >"$logs/build.log"
# Debian's interpreter, the one tools/install_deps.sh gave the Python packages.
if quiet_step "$logs/build.log" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLBENCH_WERROR=ON -DROLBENCH_BENCH=ON \
  -DROLBENCH_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 &&
  quiet_step "$logs/build.log" cmake --build build -j"$jobs"; then
  echo "build: ok, -Werror with benchmarks and the Python module (log $logs/build.log)"
  run_ctest tests build "$logs/tests.log"
  : >"$logs/consumer.log"
  if quiet_step "$logs/consumer.log" tools/check_consumer.sh build; then
    passed=$((passed + 1))
    echo "consumer: ok, built against the installed copy (log $logs/consumer.log)"
  else
    echo "consumer: FAILED (log $logs/consumer.log)"
  fi
else
  echo "build: FAILED (log $logs/build.log); tests not run"
fi

: >"$logs/sanitize-build.log"
if quiet_step "$logs/sanitize-build.log" cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DROLBENCH_WERROR=ON -DROLBENCH_SANITIZE=ON &&
  quiet_step "$logs/sanitize-build.log" cmake --build build-asan -j"$jobs"; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "sanitizer tests" build-asan "$logs/sanitize-tests.log"
else
  echo "sanitizer tests: FAILED, the sanitizer build failed (log $logs/sanitize-build.log)"
fi

# The threaded tests (their names hold Threads or Concurrent) once more under
# ThreadSanitizer, in a build of just their programs.
tsanTargets="log_test framework_test infofile_test spline_tire_test rttire_convert_test fidelity_test api_test run_test"
: >"$logs/tsan-build.log"
if quiet_step "$logs/tsan-build.log" cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLBENCH_WERROR=ON -DROLBENCH_TSAN=ON &&
  quiet_step "$logs/tsan-build.log" cmake --build build-tsan -j"$jobs" --target rolbench $tsanTargets; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest "thread sanitizer tests" build-tsan "$logs/tsan-tests.log" -R "Threads|Concurrent"
else
  echo "thread sanitizer tests: FAILED, the sanitizer build failed (log $logs/tsan-build.log)"
fi

# run_fuzz.sh writes one result line per target and each target's output to
# its own log in the folder named by ROLBENCH_FUZZ_LOGS.
fuzzLogs=$logs/fuzz
mkdir -p "$fuzzLogs"
ROLBENCH_FUZZ_LOGS=$fuzzLogs tools/run_fuzz.sh 20 >"$logs/fuzz.log" 2>&1
fuzzPassed=$(grep -c '^passed ' "$logs/fuzz.log")
fuzzFailed=$(grep -c '^FAILED ' "$logs/fuzz.log")
if [ "$fuzzPassed" -eq 0 ] && [ "$fuzzFailed" -eq 0 ]; then
  show_tail "$logs/fuzz.log"
  echo "fuzzing: FAILED, no target ran (log $logs/fuzz.log)"
  failed=$((failed + 1))
else
  grep '^FAILED ' "$logs/fuzz.log" | while read -r _ name why; do
    if [ -f "$fuzzLogs/$name.log" ]; then
      # The sanitizer's or libFuzzer's report stands at the end of the target's log.
      echo "---- failed fuzz target $name: end of $fuzzLogs/$name.log"
      tail -n 120 "$fuzzLogs/$name.log"
      echo "----"
    else
      echo "failed fuzz target $name $why"
    fi
  done
  passed=$((passed + fuzzPassed))
  failed=$((failed + fuzzFailed))
  echo "fuzzing: $fuzzPassed passed, $fuzzFailed failed, 20 s a target (logs $fuzzLogs/)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

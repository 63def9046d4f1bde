#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, then window tests in a few shards, each
# on a display and session bus of its own, one test at a time within a shard (they press keys and click).
# Window tests that start the program give each program a display and session bus of its own.
#
# QUENMAR_TEST_LOAD=N runs the tests on a machine kept busy by N stress-ng CPU workers (e.g. 16), to show
# that they wait for conditions rather than for time. QUENMAR_TEST_TIME_FACTOR stretches every test deadline
# for a slow machine; with a load it is 3 unless set. QUENMAR_WINDOW_SHARDS=N sets how many window-test
# shards run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's wall-clock time, printed at the end (and when a stage fails).
stage_times=()
stage_started=$SECONDS
stage_name=""
stage() {
  if [[ -n "$stage_name" ]]; then stage_times+=("$(printf '%-28s %5d s' "$stage_name" $((SECONDS - stage_started)))"); fi
  stage_name=$1
  stage_started=$SECONDS
}
print_stage_times() {
  stage ""
  echo "=== Stage times on $(nproc) processors"
  printf '%s\n' "${stage_times[@]}"
  echo "total                        $SECONDS s"
}
trap print_stage_times EXIT

stage "install"
bash tools/install-deps.sh
stage "build"
bash tools/build.sh
export QUENMAR_TEST_ARTIFACTS="${QUENMAR_TEST_ARTIFACTS:-$PWD/build/test-artifacts}"
mkdir -p "$QUENMAR_TEST_ARTIFACTS"
if [[ -n "${QUENMAR_TEST_LOAD:-}" ]]; then
  export QUENMAR_TEST_TIME_FACTOR="${QUENMAR_TEST_TIME_FACTOR:-3}"
  stress-ng --cpu "$QUENMAR_TEST_LOAD" --quiet &
  stress_pid=$!
  trap 'kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null || true; print_stage_times' EXIT
  echo "Testing under the load of $QUENMAR_TEST_LOAD CPU workers, deadlines ×$QUENMAR_TEST_TIME_FACTOR"
fi
stage "fuzz build and runs"
# The fuzz targets: built with clang in a build folder of their own and run for a short while each, so
# that a change that breaks them (or a crash they find at once) fails here.
cmake -S . -B build-fuzz -G Ninja -DQUENMAR_FUZZ=ON -DQUENMAR_BUILD_TESTS=OFF -DQUENMAR_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz --parallel "$(nproc)" --target fuzz_address_resolution zip_reader_fuzzer crx_parser_fuzzer
bash fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-7}"

cd build
stage "unit tests"
ctest -L unit --output-on-failure --parallel "$(nproc)"
# The unit tests leave no process-wide state behind: they pass together, in any order, in one process.
./tests/quenmar_unit_tests --gtest_shuffle --gtest_brief=1
cd ..

# The core and its unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their
# own: a memory fault, a leak of our own or undefined behaviour fails the run. Leaks inside GLib's once-only
# allocations are suppressed by name (tools/lsan-suppressions.txt).
# The window tests leave the processors idle much of the time while the program starts and pages load, so the
# sanitizer build runs beside them at the lowest priority: it takes only the time they leave, and they keep
# theirs (their deadlines are the same with or without it).
cmake -S . -B build-asan -G Ninja -DQUENMAR_SANITIZE=ON -DQUENMAR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
sanitizer_log=$(mktemp)
nice -n 19 cmake --build build-asan --parallel "$(nproc)" --target quenmar_unit_tests >"$sanitizer_log" 2>&1 &
sanitizer_build=$!
sanitizer_started=$SECONDS

stage "window tests (sanitizer build beside them)"
window_status=0
QUENMAR_WINDOW_PART=shared bash tools/run-window-tests.sh build || window_status=$?

stage "sanitizer build, rest"
sanitizer_status=0
wait "$sanitizer_build" || sanitizer_status=$?
echo "Sanitizer build: $((SECONDS - sanitizer_started)) s from its start beside the window tests"
if ((sanitizer_status)); then
  cat "$sanitizer_log"
  echo "The sanitizer build failed."
  exit 1
fi
rm -f "$sanitizer_log"

# The tests that judge the program's pace, on a machine with nothing else of ours running.
stage "window tests that time the program"
QUENMAR_WINDOW_PART=alone bash tools/run-window-tests.sh build || window_status=$?

stage "sanitizer unit tests"
LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1" build-asan/tests/quenmar_unit_tests --gtest_brief=1
exit "$window_status"

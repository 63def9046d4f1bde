#!/usr/bin/env bash
# Runs the window tests of the build folder given (default: build) in N shards at once, each on an X server and a
# session bus of its own, so that the key presses and pointer moves of one shard never reach another's windows.
# Tests inside a shard run one at a time. Shards take every N-th test, so the slow real-program tests that sit
# together in the list spread over all of them.
#
# QUENMAR_WINDOW_SHARDS=N sets the number of shards (default: one per processor, at most 4).
# Extra arguments go to ctest (e.g. -R Sidebar).
#
# A test that fails is run once more (QUENMAR_WINDOW_ATTEMPTS=1 turns that off): its failure is printed in full,
# and a summary at the end names every test that passed only when run again, so an intermittent fault is seen
# without one rare timing losing the whole run.
#
# The tests that judge the program's own pace (main-loop stalls, time to the first window) run after the
# shards, one at a time with nothing else of this script running beside them. QUENMAR_WINDOW_PART=shared
# runs only the shards, =alone only those tests (the caller keeps the machine quiet for them); without
# extra arguments the default runs both.
set -uo pipefail
build="${1:-build}"
shift || true
cd "$build"

shards="${QUENMAR_WINDOW_SHARDS:-}"
if [[ -z "$shards" ]]; then
  # The tests spend most of their time waiting for the program, so a shard per processor keeps them busy.
  shards=$(nproc)
  (( shards > 4 )) && shards=4
  (( shards < 1 )) && shards=1
fi

attempts="${QUENMAR_WINDOW_ATTEMPTS:-2}"
timed_tests='^(LongHistoryProgram|StoreLockProgram|DamagedFilesProgram)\.'
part="${QUENMAR_WINDOW_PART:-all}"
(( $# > 0 )) && part=filtered

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_shard() {
  local index=$1
  shift
  # -displayfd lets the server pick a free display, so shards and other runs never race for one.
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>"$logs/xvfb-$index.log")
  local server_pid=$!
  local display
  if ! read -r -t 60 display <&3; then
    echo "The X server of shard $index did not start:"
    cat "$logs/xvfb-$index.log"
    return 1
  fi
  DISPLAY=":$display" dbus-run-session -- ctest -L window --output-on-failure --repeat "until-pass:$attempts" "$@"
  local status=$?
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  return $status
}

failed=0
if [[ "$part" != alone ]]; then
  exclude=()
  [[ "$part" == filtered ]] || exclude=(-E "$timed_tests")
  pids=()
  for ((index = 1; index <= shards; index++)); do
    run_shard "$index" -I "$index,,$shards" "${exclude[@]}" "$@" >"$logs/shard-$index.log" 2>&1 &
    pids+=($!)
  done
  for ((index = 1; index <= shards; index++)); do
    if ! wait "${pids[index - 1]}"; then
      failed=1
    fi
    echo "=== Window tests, shard $index of $shards"
    cat "$logs/shard-$index.log"
  done
fi
if [[ "$part" == alone || "$part" == all ]]; then
  run_shard alone -R "$timed_tests" >"$logs/shard-alone.log" 2>&1 || failed=1
  echo "=== Window tests that time the program, alone"
  cat "$logs/shard-alone.log"
fi

# ctest prints "***Failed" for every failing attempt; a test that also has a passing line passed when run again.
again=$(cat "$logs"/shard-*.log 2>/dev/null | sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Failed\|Timeout\|Exception\).*$/\1/p' | sort -u |
  while read -r name; do
    grep -q "Test *#[0-9]*: $name \.* *Passed" "$logs"/shard-*.log && echo "$name"
  done)
if [[ -n "$again" ]]; then
  echo "=== Window tests that failed once and passed when run again (intermittent: see their first run above)"
  echo "$again"
fi

if (( failed )); then
  echo "Window tests failed (see the shards above)."
  exit 1
fi
echo "Window tests passed."

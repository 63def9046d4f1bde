#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, then window tests, one at a time
# (some press keys and click on the shared display). Window tests that
# start the program give each program a display and session bus of its own; tests that make widgets in
# the test process use the display and bus of this run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
export QUENMAR_TEST_ARTIFACTS="${QUENMAR_TEST_ARTIFACTS:-$PWD/build/test-artifacts}"
mkdir -p "$QUENMAR_TEST_ARTIFACTS"
cd build
ctest -L unit --output-on-failure --parallel "$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- \
  ctest -L window --output-on-failure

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
# The fuzz targets: built with clang in a build folder of their own and run for a short while each, so
# that a change that breaks them (or a crash they find at once) fails here.
cmake -S . -B build-fuzz -G Ninja -DQUENMAR_FUZZ=ON -DQUENMAR_BUILD_TESTS=OFF -DQUENMAR_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz --parallel "$(nproc)" --target fuzz_address_resolution zip_reader_fuzzer crx_parser_fuzzer
bash fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-7}"

cd build
ctest -L unit --output-on-failure --parallel "$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- \
  ctest -L window --output-on-failure

#!/usr/bin/env bash
# Configures and builds Quenmar into ./build (ccache is used when present).
# Usage: tools/build.sh [build type]   RelWithDebInfo unless given; Release for benchmark figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build_type="${1:-RelWithDebInfo}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type"
cmake --build build --parallel "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds, and starts the browser with any addresses given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
exec build/Quenmar.app/Contents/MacOS/quenmar "$@"

#!/usr/bin/env bash
# Installs what is missing, builds verdalo and starts it; any arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${BUILD:-build}
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" verdalo
exec "./$build/verdalo" "$@"

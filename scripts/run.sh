#!/usr/bin/env bash
# Installs what is missing, builds verdalo and starts it; any arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${BUILD:-build}
. scripts/configure.sh
configure linux "$build"
ninja -C "$build" verdalo
exec "./$build/verdalo" "$@"

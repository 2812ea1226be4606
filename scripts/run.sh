#!/usr/bin/env bash
# Installs what building and running needs (nothing the tests use), builds verdalo alone and
# starts it; any arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run

build=${BUILD:-build}
. scripts/configure.sh
configure linux "$build" -DVERDALO_BUILD_TESTS=OFF
ninja -C "$build" verdalo
exec "./$build/verdalo" "$@"

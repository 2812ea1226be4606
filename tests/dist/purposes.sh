#!/usr/bin/env bash
# scripts/install-deps.sh by purpose: what `run` installs holds no package that only the tests,
# the cross build or the packaging use (no browser, Wine, compositor, server or proxy); each
# purpose holds the one before it; an unknown purpose is refused.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
deps=$root/scripts/install-deps.sh
fail() { echo "purposes: $*" >&2; exit 1; }

run=$(bash "$deps" --list run | sort)
dist=$(bash "$deps" --list dist | sort)
test=$(bash "$deps" --list test | sort)
echo "run: $(paste -sd' ' <<< "$run")"
for p in chromium wine wine64 mutter kwin-wayland sway pipewire nginx-light prometheus tinyproxy stunnel4 \
         microsocks lintian dpkg-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev clang xvfb xdotool \
         libgtest-dev libbenchmark-dev zbar-tools nodejs npm systemd ccache locales; do
  if grep -qxF "$p" <<< "$run"; then fail "run installs $p"; fi
done
[ -z "$(comm -23 <(echo "$run") <(echo "$dist"))" ] || fail "dist lacks some of run"
[ -z "$(comm -23 <(echo "$dist") <(echo "$test"))" ] || fail "test lacks some of dist"
for p in build-essential cmake ninja-build libboost1.81-dev libssl-dev libx11-dev libwayland-dev; do
  grep -qxF "$p" <<< "$run" || fail "run lacks $p"
done
if bash "$deps" --list tests 2>/dev/null; then fail "an unknown purpose was taken"; fi
grep -q 'install-deps.sh run$' "$root/scripts/run.sh" || fail "run.sh does not install for run"
echo "purposes: run installs $(wc -l <<< "$run") packages, dist $(wc -l <<< "$dist"), test $(wc -l <<< "$test")"

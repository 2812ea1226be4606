#!/usr/bin/env bash
# Installs the Debian packages one purpose needs; safe to run again.
#   install-deps.sh run    building and running the program (scripts/run.sh, make build)
#   install-deps.sh dist   that, plus the Windows cross build and the packages (make dist)
#   install-deps.sh test   everything: browsers, Wine, compositors, proxies (scripts/test.sh)
#   install-deps.sh --list PURPOSE   prints the packages of PURPOSE, one a line, and installs nothing
# Packages installed for the tests start no service: a policy-rc.d that forbids starting them is in
# place while apt-get runs, and the services of those installed by this run are disabled after it.
set -euo pipefail

list_only=0
if [ "${1:-}" = --list ]; then list_only=1; shift; fi
purpose=${1:-test}
case "$purpose" in run | dist | test) ;; *)
  echo "install-deps: unknown purpose '$purpose' (run, dist or test)" >&2; exit 2 ;;
esac

# Building and running the program: the compiler, CMake and Ninja, Boost, OpenSSL, zlib, and the
# development files of the desktop interfaces the input players speak (X11, XTest and RandR for
# the monitors; Wayland, its scanner and protocols, xkbcommon; sd-bus for mutter's D-Bus
# interfaces and KWin's fake-input XML). A fresh Debian 12 has no make for the `make run` short form.
run_packages=(
  build-essential cmake ninja-build pkg-config make
  libboost1.81-dev zlib1g-dev libssl-dev
  libx11-dev libxtst-dev libxrandr-dev
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev
  libsystemd-dev plasma-wayland-protocols
)

# The Windows cross build (its static OpenSSL is built from Debian's source below) and the
# Debian packages with their checks.
dist_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  dpkg-dev lintian
)

# The tests: their libraries, the X server and tools, QR decoding, Chromium, Wine, clang for the
# sanitizers, the servers the relay is tried behind (nginx, proxies, Prometheus), systemd for
# systemd-analyze, sway and wev, mutter with PipeWire and KWin run headless on a bus of their
# own, GTK 3 for Python (a real text entry the desktop suites type into), ccache, and the
# certificate authorities npm needs for its registry.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool iproute2
  libqrcodegencpp-dev libpng-dev zbar-tools fonts-wqy-microhei
  chromium
  wine wine64 tmux
  openssl nginx-light
  clang libclang-rt-14-dev
  tinyproxy stunnel4 microsocks ccache
  prometheus systemd
  sway wev
  mutter pipewire kwin-wayland dbus-daemon
  python3-gi gir1.2-gtk-3.0
  ca-certificates
)
# The sources of the zh_CN and en_US locales, which the Wine suites compile with localedef into a
# folder of their own (LOCPATH): Wine takes the Windows UI language from the Unix locale only
# when that locale exists, and a fresh Debian has only C and POSIX.
test_packages+=(locales)

# The services the test packages would start (nginx on port 80, Prometheus on 9090, tinyproxy
# on 8888, stunnel): the tests start their own instances.
test_services=(nginx prometheus tinyproxy stunnel4)

packages=("${run_packages[@]}")
[ "$purpose" = run ] || packages+=("${dist_packages[@]}")
if [ "$purpose" = test ]; then
  packages+=("${test_packages[@]}")
  # Node.js may come from outside Debian (it does on the build machines); take Debian's only when
  # none is there. The test tools work on Node.js 18 (Debian 12's) and later.
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

if [ "$list_only" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Written by verdalo install-deps.sh while it installs: start no service.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null
    $sudo chmod 0755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
  fi
  new_services=()
  for service in "${test_services[@]}"; do
    [ -e "/lib/systemd/system/$service.service" ] || new_services+=("$service")
  done
  $sudo apt-get update -o DPkg::Lock::Timeout=600
  $sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
  # The services this run brought are not started now, and not at the next boot either.
  if command -v systemctl >/dev/null 2>&1; then
    for service in "${new_services[@]}"; do
      [ -e "/lib/systemd/system/$service.service" ] && $sudo systemctl disable --quiet "$service" 2>/dev/null || true
    done
  fi
fi

if [ "$purpose" = test ]; then
  node_major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$node_major" -lt 18 ]; then
    echo "install-deps: Node.js $(node --version) is too old; the tests need Node.js 18 or later" >&2
    exit 1
  fi
fi
# A static OpenSSL for the Windows cross build, made once per machine from Debian's source package
# (scripts/test.sh runs it as a stage of its own).
if [ "$purpose" != run ] && [ "${VERDALO_SKIP_OPENSSL_MINGW:-0}" != 1 ]; then
  bash "$(dirname "$0")/build-openssl-mingw.sh"
fi
